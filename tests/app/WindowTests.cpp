// The real program in a display of its own under a real window manager, driven by synthetic
// mouse and keyboard input and checked by what it puts on the screen.

#include "ProgramProcess.h"
#include "VirtualDisplay.h"
#include "app/App.h"
#include "faceplate/Skins.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using namespace ovrintest;

const juce::String appCommand = OVRIN_BIN_DIR "/ovrin-music-player";
const juce::String title = "Ovrin Music Player";

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto name : { "cfg", "home", "run" })
            ASSERT_TRUE (folder.file (name).createDirectory());

        x = std::make_unique<VirtualDisplay> (folder.get(), true);
        ASSERT_TRUE (x->isReady()) << "no virtual display with a window manager: " << folder.file ("xvfb.txt").loadFileAsString()
                                   << folder.file ("openbox.txt").loadFileAsString();
    }

    void TearDown() override
    {
        if (app != nullptr)
            quit();
    }

    void launch (const juce::StringArray& arguments = {})
    {
        juce::StringArray command (appCommand);
        command.addArray (arguments);
        const auto environment = playerEnvironment (*x, folder.get());
        // The program opens the audio device before its window; a JACK server swamped by the
        // other tests' clients has been seen to hold that for over a minute, so a start that shows
        // no window in time is tried once more.
        for (int attempt = 0; attempt < 2 && window == 0; ++attempt)
        {
            app = std::make_unique<ProgramProcess> (command, environment, folder.get(), folder.file ("output-" + juce::String (launches++) + ".txt"));
            window = x->waitForWindow (title, 30000);
        }

        ASSERT_NE (window, 0ul) << app->output() << " running: " << app->isRunning();

        // The window manager gives the new window the focus; the keys must work from then on.
        ASSERT_TRUE (waitUntil ([this] { return x->activeWindow() == window; }, 10000));
        ASSERT_TRUE (waitUntil ([this] { return ! plateArea().isEmpty(); }, 10000));
        // Framed by the window manager, which from then on handles what is asked of the window.
        ASSERT_TRUE (waitUntil ([this] { return x->frameTopLeft (window) != plateArea().getPosition(); }, 10000));
    }

    void quit()
    {
        app->sendSignal (SIGTERM);
        EXPECT_EQ (app->waitForExit (30000), 0) << app->output();
        app.reset();

        // The display server drops the window of a program that ended on its own time; until it
        // has, the next start would find the old one.
        EXPECT_TRUE (waitUntil ([this] { return x->clientBounds (window).isEmpty(); }, 10000));
        window = 0;
    }

    std::unique_ptr<juce::PropertiesFile> settings() const
    {
        return std::make_unique<juce::PropertiesFile> (folder.file ("cfg").getChildFile ("Ovrin Music Player/Ovrin Music Player.settings"),
                                                       ovrinplayer::App::settingsOptions());
    }

    /** The faceplate on the screen: the client area's top 636 design pixels. */
    juce::Rectangle<int> plateArea() { return x->clientBounds (window); }
    float scale() { return (float) plateArea().getWidth() / 1280.0f; }

    /** A faceplate point in screen pixels. */
    juce::Point<int> at (float designX, float designY)
    {
        const auto c = plateArea();
        const auto s = scale();
        return { c.getX() + juce::roundToInt (designX * s), c.getY() + juce::roundToInt (designY * s) };
    }

    juce::Colour pixel (float designX, float designY) { return x->pixelAt (at (designX, designY)); }

    static bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** A lamp's core shows the bright amber centre of its gradient. */
    bool lampLit (int lamp) { return near (pixel (560.0f + 80.0f * (float) lamp, 523.0f), juce::Colour (255, 244, 190), 60); }

    /** The plate picture of a finish at a faceplate point (the picture has twice the resolution). */
    static juce::Colour platePicture (int finish, int designX, int designY)
    {
        const auto image = ovrinplayer::loadImage ("plate-" + ovrinplayer::finishStem (finish) + ".jpg");
        return image.getPixelAt (designX * 2, designY * 2);
    }

    /** The dial's playhead: the reddest column across the dial's usable width, in design pixels. */
    float playheadX()
    {
        const auto from = at (64.0f, 280.0f), to = at (1216.0f, 280.0f);
        const auto row = x->grab ({ from.x, from.y, to.x - from.x + 1, 1 });
        int best = -1, bestRedness = 60;

        for (int i = 0; i < row.getWidth(); ++i)
        {
            const auto c = row.getPixelAt (i, 0);
            const int redness = c.getRed() - (c.getGreen() + c.getBlue()) / 2;

            if (redness > bestRedness)
            {
                bestRedness = redness;
                best = i;
            }
        }

        return best < 0 ? -1.0f : 64.0f + (float) best / scale();
    }

    TempFolder folder;
    std::unique_ptr<VirtualDisplay> x;
    std::unique_ptr<ProgramProcess> app;
    unsigned long window = 0;
    int launches = 0;
};

TEST_F (WindowTest, TheFaceplateAnswersTheMouseAndTheKeyboard)
{
    const auto song = folder.file ("song.wav");
    ASSERT_TRUE (MaterialCache::get().music (2, 44100.0, 60.0).copyFileTo (song));
    ASSERT_NO_FATAL_FAILURE (launch ({ song.getFullPathName() }));
    ASSERT_EQ (plateArea().getWidth(), 1280);

    // The plate shows where no screen is.
    EXPECT_TRUE (waitUntil ([this] { return near (pixel (20.0f, 610.0f), platePicture (0, 20, 610), 16); }, 20000)) << pixel (20.0f, 610.0f).toString();

    // Keys work without a click first: Ctrl+L opens the drawer's place and closes it again.
    x->key ("l", true);
    EXPECT_TRUE (waitUntil ([this] { return plateArea().getHeight() == 966; }, 20000)) << plateArea().toString();
    x->key ("l", true);
    EXPECT_TRUE (waitUntil ([this] { return plateArea().getHeight() == 636; }, 20000)) << plateArea().toString();
    EXPECT_EQ (plateArea().getWidth(), 1280);

    // The song plays from the launch: the playhead moves. Play/pause stops it.
    ASSERT_TRUE (waitUntil ([this] { return playheadX() > 0.0f; }, 10000));
    const auto startX = playheadX();
    EXPECT_TRUE (waitUntil ([&] { return playheadX() > startX + 8.0f; }, 20000));
    x->click (at (176.0f, 572.0f));
    float pausedX = -1.0f;
    EXPECT_TRUE (waitUntil ([&] {
        const auto a = playheadX();
        const bool still = ! waitUntil ([&] { return playheadX() > a + 2.0f; }, 400);
        pausedX = a;
        return still;
    },
                            5000));
    EXPECT_FALSE (waitUntil ([&] { return playheadX() > pausedX + 4.0f; }, 1000));

    // A click on the dial seeks there (three quarters of the usable width).
    x->click (at (64.0f + 1152.0f * 0.75f, 270.0f));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (playheadX() - (64.0f + 1152.0f * 0.75f)) < 6.0f; }, 20000)) << playheadX();

    // Shuffle lights its lamp; a press on repeat that slides off the button does nothing.
    EXPECT_FALSE (lampLit (0));
    x->click (at (560.0f, 572.0f));
    EXPECT_TRUE (waitUntil ([this] { return lampLit (0); }, 20000)) << pixel (560.0f, 523.0f).toString();
    x->drag (at (640.0f, 572.0f), at (640.0f, 625.0f));
    x->click (at (560.0f, 572.0f));
    EXPECT_TRUE (waitUntil ([this] { return ! lampLit (0); }, 20000));
    EXPECT_FALSE (lampLit (1));

    // The knob: 100 px down from 0.8 turns it to 0.4.
    x->drag (at (1140.0f, 122.0f), at (1140.0f, 222.0f));

    // The skin menu by a right click on the plate: Faceplate, then Graphite.
    const auto menuSpot = at (620.0f, 30.0f);
    const auto before = x->grab ({ menuSpot.x + 10, menuSpot.y + 10, 40, 20 });
    x->click (menuSpot, 3);
    EXPECT_TRUE (waitUntil ([&] {
        const auto now = x->grab ({ menuSpot.x + 10, menuSpot.y + 10, 40, 20 });
        return now.getPixelAt (20, 10) != before.getPixelAt (20, 10);
    },
                            5000));

    for (auto key : { "Down", "Right", "Down", "Down", "Return" })
        x->key (key);

    EXPECT_TRUE (waitUntil ([this] { return near (pixel (20.0f, 610.0f), platePicture (2, 20, 610), 16); }, 20000)) << pixel (20.0f, 610.0f).toString();

    const auto place = x->frameTopLeft (window);
    quit();

    auto props = settings();
    EXPECT_EQ (props->getIntValue ("finish"), 2);
    EXPECT_NEAR (props->getDoubleValue ("volume"), 0.4, 0.02);
    EXPECT_TRUE (props->getBoolValue ("shuffle") == false);
    EXPECT_EQ (props->getIntValue ("repeat"), 0);
    EXPECT_EQ (juce::Point<int> (props->getIntValue ("x"), props->getIntValue ("y")), place);

    // After a restart: the same place, scale and finish.
    ASSERT_NO_FATAL_FAILURE (launch());
    EXPECT_TRUE (waitUntil ([&] { return x->frameTopLeft (window) == place; }, 20000)) << x->frameTopLeft (window).toString();
    EXPECT_EQ (plateArea().getWidth(), 1280);
    EXPECT_TRUE (waitUntil ([this] { return near (pixel (20.0f, 610.0f), platePicture (2, 20, 610), 16); }, 20000)) << pixel (20.0f, 610.0f).toString();
}

TEST_F (WindowTest, TheDrawerListsPlaysAndRemovesAndTheAboutCardComesAndGoes)
{
    const auto first = folder.file ("01 first.wav"), second = folder.file ("02 second.wav");
    ASSERT_TRUE (MaterialCache::get().music (2, 44100.0, 60.0).copyFileTo (first));
    ASSERT_TRUE (MaterialCache::get().music (2, 44100.0, 60.0).copyFileTo (second));
    ASSERT_NO_FATAL_FAILURE (launch ({ first.getFullPathName(), second.getFullPathName() }));

    // The PLAYLIST button opens the drawer below the faceplate; its rows show the titles.
    x->click (at (1167.0f, 563.0f));
    ASSERT_TRUE (waitUntil ([this] { return plateArea().getHeight() == 966; }, 20000)) << plateArea().toString();
    const auto rowText = [this] (float rowY) {
        int bright = 0;

        for (int dx = 0; dx < 120; dx += 2)
            for (int dy = -5; dy <= 5; ++dy)
                bright += pixel (95.0f + (float) dx, rowY + (float) dy).getBrightness() > 0.6f ? 1 : 0;

        return bright;
    };
    EXPECT_TRUE (waitUntil ([&] { return rowText (699.0f) > 10 && rowText (721.0f) > 10; }, 20000));

    // A double click on the second row plays it: the current row's mark moves there.
    const auto marked = [this] (float rowY) { return pixel (46.0f, rowY).getBrightness() > 0.4f; };
    EXPECT_TRUE (waitUntil ([&] { return marked (699.0f) && ! marked (721.0f); }, 20000));
    x->doubleClick (at (300.0f, 721.0f));
    EXPECT_TRUE (waitUntil ([&] { return marked (721.0f) && ! marked (699.0f); }, 20000)) << pixel (46.0f, 721.0f).toString();

    // The right-click menu's "Remove" takes the first row.
    const auto menuSpot = at (300.0f, 699.0f);
    const auto before = x->grab ({ menuSpot.x + 10, menuSpot.y + 10, 40, 20 });
    x->click (menuSpot, 3);
    EXPECT_TRUE (waitUntil ([&] { return x->grab ({ menuSpot.x + 10, menuSpot.y + 10, 40, 20 }).getPixelAt (20, 10) != before.getPixelAt (20, 10); }, 20000));

    for (auto key : { "Down", "Down", "Return" })
        x->key (key);

    EXPECT_TRUE (waitUntil ([&] { return rowText (721.0f) < 3; }, 20000)) << "one row left";

    // The i button shows the about card; a click outside the card hides it again.
    const auto plain = pixel (640.0f, 420.0f);
    x->click (at (1000.0f, 29.0f));
    EXPECT_TRUE (waitUntil ([&] { return ! near (pixel (640.0f, 420.0f), plain, 40); }, 20000));
    x->click (at (60.0f, 880.0f));
    EXPECT_TRUE (waitUntil ([&] { return near (pixel (640.0f, 420.0f), plain, 40); }, 20000));

    quit();
    auto props = settings();
    EXPECT_EQ (props->getValue ("current"), second.getFullPathName());
    EXPECT_TRUE (props->getBoolValue ("drawer"));
    juce::StringArray lines;
    lines.addLines (folder.file ("cfg").getChildFile ("Ovrin Music Player/playlist.txt").loadFileAsString().trim());
    EXPECT_EQ (lines, juce::StringArray (second.getFullPathName()));
}

TEST_F (WindowTest, AResizedWindowKeepsTheFaceplatesProportionsAndItsScaleIsSaved)
{
    ASSERT_NO_FATAL_FAILURE (launch());
    ASSERT_EQ (plateArea().getWidth(), 1280);

    // Out of proportion, as a careless drag of the frame leaves it: the height follows the width.
    // (Asked again when the window manager let the request pass unanswered, or answered it while
    // it still settled the new window, when the window keeps its stored scale.)
    bool resized = false;
    const auto isResized = [this] { return plateArea().getWidth() == 960 && plateArea().getHeight() == 477; };

    for (int attempt = 0; attempt < 8 && ! resized; ++attempt)
    {
        x->resize (window, 960, 600);
        resized = waitUntil (isResized, 2000) && ! waitUntil ([&] { return ! isResized(); }, 1000);
    }

    EXPECT_TRUE (resized) << plateArea().toString();
    EXPECT_TRUE (waitUntil ([this] { return near (pixel (20.0f, 610.0f), platePicture (0, 20, 610), 16); }, 20000));
    quit();

    EXPECT_NEAR (settings()->getDoubleValue ("scale"), 0.75, 1e-3);
}

TEST_F (WindowTest, TheWindowComesBackWhereItWasUnderAWindowManager)
{
    {
        auto props = settings();
        props->setValue ("x", 200);
        props->setValue ("y", 150);
        props->setValue ("scale", 0.75);
        ASSERT_TRUE (props->save());
    }

    // Every restart: the frame where it was left, never lower by the title bar.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_NO_FATAL_FAILURE (launch());
        EXPECT_TRUE (waitUntil ([this] { return x->frameTopLeft (window) == juce::Point<int> (200, 150); }, 20000)) << x->frameTopLeft (window).toString();
        // The window manager may show it at another size for a moment while it settles.
        EXPECT_TRUE (waitUntil ([this] { return plateArea().getWidth() == 960 && plateArea().getHeight() == 477; }, 20000)) << plateArea().toString();
        quit();

        auto props = settings();
        EXPECT_EQ (props->getIntValue ("x"), 200);
        EXPECT_EQ (props->getIntValue ("y"), 150);
        EXPECT_NEAR (props->getDoubleValue ("scale"), 0.75, 1e-3);
    }
}
} // namespace
