#include "app/Root.h"
#include "engine/EngineTestSupport.h"
#include "faceplate/Skins.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrinplayer;
using namespace ovrintest;

class RootTest : public ::testing::Test
{
protected:
    juce::File song (const juce::String& name)
    {
        auto f = folder.file (name);
        EXPECT_TRUE (MaterialCache::get().music (2, 44100.0, 1.0).copyFileTo (f));
        return f;
    }

    static juce::KeyPress ctrl (int code, bool shift = false)
    {
        return juce::KeyPress (code, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0)), 0);
    }

    // Ahead of the members below, which are made on the message thread as the program makes them.
    const bool onMessageThread = (ensureMessageThread(), true);
    TempFolder folder;
    Skin skin;
    Player player { folder.get(), false };
    Root root { player, skin };
};

TEST_F (RootTest, KeyboardMap)
{
    int sizeChanges = 0;
    root.onSizeChanged = [&] { ++sizeChanges; };

    EXPECT_TRUE (root.keyPressed (ctrl ('L')));
    EXPECT_TRUE (root.drawerOpen);
    EXPECT_EQ (root.designHeight(), 966);
    EXPECT_TRUE (root.keyPressed (ctrl ('l')));
    EXPECT_FALSE (root.drawerOpen);
    EXPECT_EQ (sizeChanges, 2);

    // Only exactly Ctrl: with Shift, or alone, the letters do nothing.
    for (const auto& key : { ctrl ('O', true), ctrl ('L', true), juce::KeyPress ('o'), juce::KeyPress ('l'), juce::KeyPress ('x') })
    {
        SCOPED_TRACE (key.getTextDescription().toStdString());
        EXPECT_FALSE (root.keyPressed (key));
    }

    EXPECT_FALSE (root.drawerOpen);

    const auto volume = player.getEngine().getVolume();
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (player.getEngine().getVolume(), volume + 0.05f, 1e-6);
    EXPECT_TRUE (player.isStateDirty());

    for (int i = 0; i < 40; ++i)
        root.keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    EXPECT_EQ (player.getEngine().getVolume(), 0.0f);

    for (const int code : { juce::KeyPress::spaceKey, juce::KeyPress::playKey, juce::KeyPress::stopKey, juce::KeyPress::fastForwardKey, juce::KeyPress::rewindKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey })
        EXPECT_TRUE (root.keyPressed (juce::KeyPress (code))) << code;

    // A seek by the keys is a change of the player, so that its followers hear of the jump
    // even while nothing plays.
    int changes = 0;
    player.onChange = [&] { ++changes; };

    for (const int code : { juce::KeyPress::leftKey, juce::KeyPress::rightKey })
        root.keyPressed (juce::KeyPress (code));

    EXPECT_EQ (changes, 2);
}

TEST_F (RootTest, ADropOntoAStoppedPlayerStartsItsFirstFile)
{
    const auto b = song ("b.wav"), a = song ("a.wav");
    EXPECT_TRUE (root.isInterestedInFileDrag ({ "anything" }));

    root.filesDropped ({ b.getFullPathName(), a.getFullPathName() }, 10, 10);
    ASSERT_EQ (player.getPlaylist().size(), 2u);
    ASSERT_NE (player.currentTrack(), nullptr);
    EXPECT_EQ (player.currentTrack()->file, a);
}

TEST_F (RootTest, TheDesignSpaceIsScaledAsAWholeAndCentred)
{
    struct Case
    {
        int width, height;
        bool drawer;
        float scale, dx, dy;
    };

    const Case cases[] = {
        { 1280, 636, false, 1.0f, 0.0f, 0.0f },
        { 1280, 966, true, 1.0f, 0.0f, 0.0f },
        { 960, 477, false, 0.75f, 0.0f, 0.0f },
        { 2000, 636, false, 1.0f, 360.0f, 0.0f }, // too wide: margins left and right
        { 640, 636, false, 0.5f, 0.0f, 159.0f },  // too high: margins above and below
        { 1280, 636, true, 636.0f / 966.0f, (1280.0f - 1280.0f * 636.0f / 966.0f) / 2.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        root.drawerOpen = c.drawer;
        root.setSize (c.width, c.height);
        root.resized();

        const auto t = root.getPanel().getTransform();
        EXPECT_NEAR (t.mat00, c.scale, 1e-5);
        EXPECT_NEAR (t.mat11, c.scale, 1e-5);
        EXPECT_NEAR (t.mat02, c.dx, 1e-3);
        EXPECT_NEAR (t.mat12, c.dy, 1e-3);
    }
}

TEST_F (RootTest, PaintsTheFaceplateInItsPlaceAndTheBackgroundAround)
{
    root.setSize (2000, 636);
    const auto image = root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (image.getPixelAt (100, 300), Root::background);
    EXPECT_EQ (image.getPixelAt (1900, 300), Root::background);

    // The plate, 360 px in: a bare spot of the picture, which has twice the resolution.
    const auto plate = ovrinplayer::loadImage ("plate-silver.jpg").getPixelAt (40, 1220);
    const auto shown = image.getPixelAt (360 + 20, 610);
    EXPECT_NEAR (shown.getRed(), plate.getRed(), 12);
    EXPECT_NEAR (shown.getGreen(), plate.getGreen(), 12);
    EXPECT_NEAR (shown.getBlue(), plate.getBlue(), 12);

    // The drawer below the faceplate, shown only while open.
    EXPECT_FALSE (root.getDrawer().isVisible());
    root.setDrawerOpen (true);
    root.setSize (1280, 966);
    EXPECT_TRUE (root.getDrawer().isVisible());
    EXPECT_EQ (root.getDrawer().getBoundsInParent(), juce::Rectangle<int> (0, 636, 1280, 330));
    const auto open = root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);
    EXPECT_NE (open.getPixelAt (640, 800), Root::background);
}

TEST_F (RootTest, TheAboutCardAndTheUpdateNoticeCoverTheWholeDesignSpace)
{
    root.setSize (960, 477);
    auto& info = root.getInfo();
    EXPECT_FALSE (info.isVisible());

    root.getPanel().onInfoRequest();
    EXPECT_TRUE (info.isVisible());
    EXPECT_EQ (root.getChildComponent (root.getNumChildComponents() - 1), &info) << "in front";
    EXPECT_EQ (info.getBounds(), juce::Rectangle<int> (1280, 636));
    EXPECT_EQ (info.getTransform().mat00, 0.75f);

    root.setDrawerOpen (true);
    EXPECT_EQ (info.getBounds(), juce::Rectangle<int> (1280, 966));

    // The update notice covers the design space the same way, hidden until a newer version is
    // found; its link is placed for the faceplate, but only a player run from the package's
    // folder puts it there, and these tests run from the build folder.
    auto& updater = root.getUpdater();
    EXPECT_FALSE (updater.isVisible());
    EXPECT_EQ (updater.getBounds(), juce::Rectangle<int> (1280, 966));
    EXPECT_EQ (updater.linkButton.getParentComponent(), nullptr);
    EXPECT_EQ (updater.linkButton.getBounds(), juce::Rectangle<int> (834, 17, 148, 22));
    EXPECT_FALSE (updater.linkButton.isVisible());
    EXPECT_EQ (updater.hostName, "Ovrin Music Player");
}

TEST (RootInstallFolder, OnlyTheProgramInThePackagesFolderOffersUpdates)
{
    const struct
    {
        const char* path;
        bool standard;
    } cases[] = {
        { "/opt/ovrin/ovrin-music-player/ovrin-music-player", true },
        { "/opt/ovrin/ovrin-music-player/ovrin-music-player.old-1a2b", true },
        { "/opt/ovrin/ovrin-music-player/bin/ovrin-music-player", false },
        { "/opt/ovrin/ovrin-music-player-copy/ovrin-music-player", false },
        { "/usr/bin/ovrin-music-player", false },
        { "/home/someone/build/bin/ovrin-music-player", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Root::isStandardInstall (juce::File (c.path)), c.standard) << c.path;
}

} // namespace
