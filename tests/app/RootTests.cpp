#include "app/Root.h"
#include "engine/EngineTestSupport.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrinplayer;
using namespace ovrintest;

class RootTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureMessageThread(); }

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

TEST_F (RootTest, PaintsTheBackgroundAndHighlightsTheCurrentRow)
{
    bool play = false;
    player.addTracks ({ song ("one.wav"), song ("two.wav") }, play, true);
    player.selectTrack (1, false, 0.0);
    root.setSize (1280, 636);

    const auto image = root.createComponentSnapshot (root.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (16, 16, 18));
    EXPECT_EQ (image.getPixelAt (1270, 630), juce::Colour (16, 16, 18));

    // Rows start at 150 and are 26 high: the second row's left margin is highlighted, the first's not.
    EXPECT_NE (image.getPixelAt (44, 150 + 26 + 13), juce::Colour (16, 16, 18));
    EXPECT_EQ (image.getPixelAt (44, 150 + 13), juce::Colour (16, 16, 18));
}

} // namespace
