// The dial screen with a real player whose engine is prepared without a device, so that loads
// become current only when the test runs the audio callback: the ruler, the time under the
// pointer, seeking by dragging, and what the screen paints.

#include "engine/EngineTestSupport.h"
#include "faceplate/DialScreen.h"
#include "faceplate/ScreenPalette.h"
#include "player/Player.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
constexpr double rate = 8000.0;
constexpr int blockSize = 256;
constexpr double songSeconds = 4.0;

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, at != downAt };
}

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

class DialScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        engine().getAudioSource().prepareToPlay (blockSize, rate);
        driver = std::make_unique<CallbackDriver> (engine(), 2, blockSize);

        juce::Array<juce::File> files;

        for (auto name : { "one.wav", "two.wav" })
            files.add (writeWav (folder.file (name), makeMusic (2, rate, songSeconds), rate));

        bool play = false;
        player.addTracks (files, play, true);
    }

    Engine& engine() { return player.getEngine(); }

    /** Runs the callback until the engine holds the player's newest request. */
    bool settle()
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (engine().getCurrentToken() != player.getLoadToken() || engine().getLengthSeconds() <= 0.0)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            driver->render (blockSize);
            pumpMessagesFor (1);
        }

        return true;
    }

    /** Renders until a requested seek has been carried out. */
    void renderSeek()
    {
        for (int i = 0; i < 8; ++i)
            driver->render (blockSize);
    }

    // Component coordinates are frame coordinates less 4.
    void press (float frameX, juce::ModifierKeys mods = left)
    {
        downAt = { frameX - 4.0f, 40.0f };
        dial.mouseDown (mouseEvent (dial, downAt, downAt, mods));
    }

    void dragTo (float frameX) { dial.mouseDrag (mouseEvent (dial, { frameX - 4.0f, 40.0f }, downAt, left)); }
    void release (float frameX) { dial.mouseUp (mouseEvent (dial, { frameX - 4.0f, 40.0f }, downAt, left)); }

    juce::Image paintScreen()
    {
        juce::Image image (juce::Image::RGB, 1200, 96, true);
        juce::Graphics g (image);
        dial.drawScreen (g, 1200.0f, 96.0f);
        return image;
    }

    // First: timers started before the message manager exists never run in this process.
    const bool onMessageThread = (ensureMessageThread(), true);
    TempFolder folder;
    Player player { folder.file ("data"), false };
    std::unique_ptr<CallbackDriver> driver;
    DialScreen dial { { 40, 222, 1200, 96 }, player };
    juce::Point<float> downAt;
};

TEST (DialRuler, MajorTicksAtLeastNinetyPixelsApart)
{
    struct Case
    {
        double length, major;
        int divisions;
    };

    for (const auto& c : { Case { 180.0, 15.0, 3 }, // 96 px apart
                           Case { 120.0, 10.0, 5 }, // minor ticks every 2 s
                           Case { 4.0, 10.0, 5 },   // the first entry even past the end
                           Case { 3600.0, 300.0, 5 },
                           Case { 7.0 * 3600.0, 3600.0, 6 },
                           Case { 36000000.0, 3600.0 * 1024.0, 6 } }) // past the table: doubled
    {
        SCOPED_TRACE (c.length);
        const auto ruler = DialScreen::rulerFor (c.length, 1152.0);
        EXPECT_EQ (ruler.major, c.major);
        EXPECT_EQ (ruler.divisions, c.divisions);
        EXPECT_GE (1152.0 * ruler.major / c.length, 90.0);
    }

    for (const auto bad : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (DialScreen::rulerFor (bad, 1152.0).major, 0.0);
}

TEST_F (DialScreenTest, TimeUnderThePointerIsClampedToTheTrack)
{
    EXPECT_EQ (dial.secondsAt (600.0f), 0.0) << "no current track";

    player.selectTrack (0, false, 0.0);
    player.currentTrack()->seconds = 100.0;

    // The engine has not taken the load yet: the track's own length counts.
    EXPECT_DOUBLE_EQ (dial.secondsAt (1176.0f), 100.0);

    ASSERT_TRUE (settle());
    const auto length = engine().getLengthSeconds();
    EXPECT_NEAR (length, songSeconds, 0.01);

    for (const auto& [x, fraction] : { std::pair { -50.0f, 0.0 }, { 0.0f, 0.0 }, { 24.0f, 0.0 }, { 312.0f, 0.25 }, { 600.0f, 0.5 }, { 1176.0f, 1.0 }, { 1200.0f, 1.0 }, { 5000.0f, 1.0 }, { std::numeric_limits<float>::quiet_NaN(), 0.0 } })
    {
        SCOPED_TRACE (x);
        EXPECT_NEAR (dial.secondsAt (x), fraction * length, 1e-9);
    }
}

TEST_F (DialScreenTest, AClickWhileALoadIsOutstandingStartsNoDrag)
{
    player.selectTrack (0, false, 0.0);
    ASSERT_NE (engine().getCurrentToken(), engine().getLatestToken());

    press (600.0f);
    EXPECT_FALSE (dial.isDragging());
    release (600.0f);

    ASSERT_TRUE (settle());
    renderSeek();
    EXPECT_LT (engine().getPositionSeconds(), 0.1) << "no seek came of it";
}

TEST_F (DialScreenTest, DraggingPastEitherEndSeeksToThatEnd)
{
    player.selectTrack (0, false, 0.0);
    ASSERT_TRUE (settle());
    const auto length = engine().getLengthSeconds();
    int changes = 0;
    player.onChange = [&] { ++changes; };

    press (600.0f);
    ASSERT_TRUE (dial.isDragging());
    EXPECT_NEAR (dial.getDragSeconds(), length / 2.0, 1e-9);

    dragTo (1500.0f);
    EXPECT_NEAR (dial.getDragSeconds(), length, 1e-9);
    EXPECT_LT (engine().getPositionSeconds(), 0.1) << "nothing seeks before the release";

    EXPECT_EQ (changes, 0);
    release (1500.0f);
    EXPECT_EQ (changes, 1) << "the jump is a change of the player for its followers";
    EXPECT_FALSE (dial.isDragging());
    EXPECT_EQ (dial.getHoverX(), -1.0f) << "released outside the screen";
    renderSeek();
    EXPECT_NEAR (engine().getPositionSeconds(), length, 0.1);

    press (900.0f);
    dragTo (-300.0f);
    release (10.0f);
    EXPECT_EQ (dial.getHoverX(), 10.0f);
    renderSeek();
    EXPECT_LT (engine().getPositionSeconds(), 0.05);
}

TEST_F (DialScreenTest, ChangingTrackDuringADragCancelsTheSeek)
{
    player.selectTrack (0, false, 0.0);
    ASSERT_TRUE (settle());

    press (900.0f);
    ASSERT_TRUE (dial.isDragging());

    // The second track is fully loaded before the release, so only the track's identity stops it.
    player.selectTrack (1, false, 0.0);
    ASSERT_TRUE (settle());
    release (900.0f);
    renderSeek();
    EXPECT_LT (engine().getPositionSeconds(), 0.05);

    // A paint notices the change too and ends the drag at once.
    player.selectTrack (0, false, 0.0);
    ASSERT_TRUE (settle());
    press (900.0f);
    player.selectTrack (1, false, 0.0);
    paintScreen();
    EXPECT_FALSE (dial.isDragging());
}

TEST_F (DialScreenTest, RightClickAsksForTheMenuAndNeverSeeks)
{
    player.selectTrack (0, false, 0.0);
    ASSERT_TRUE (settle());

    int menus = 0;
    dial.onRightClick = [&] (const juce::MouseEvent&) { ++menus; };
    press (900.0f, right);
    EXPECT_EQ (menus, 1);
    EXPECT_FALSE (dial.isDragging());
}

TEST_F (DialScreenTest, PaintsThePlayheadAndTheWaveformScaledToItsLargestPoint)
{
    player.selectTrack (0, false, 0.0);
    ASSERT_TRUE (settle());

    // The analysis of the file is let finish, so that the test alone sets what it finds.
    auto track = player.currentTrack();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return track->analysed; }, 20000));
    track->analysed = false;
    track->waveform.clear();

    const auto& palette = screenPalette();

    // Before the analysis, a centre line and a notice; an unreadable track shows the line alone.
    auto hasText = [&] {
        const auto image = paintScreen();

        for (int y = 70; y < 86; ++y)
            for (int x = 500; x < 590; ++x)
                if (image.getPixelAt (x, y) != image.getPixelAt (5, y))
                    return true;

        return false;
    };

    EXPECT_NE (paintScreen().getPixelAt (300, 61), paintScreen().getPixelAt (5, 61));
    EXPECT_TRUE (hasText());
    track->unreadable = true;
    EXPECT_FALSE (hasText());
    track->unreadable = false;

    // 1200 points over 288 bars; bar 10 holds the loudest point, the others half of it.
    track->waveform.assign (1200, 0.3f);
    track->waveform[(size_t) (10 * 1200 / 288)] = 0.6f;
    track->analysed = true;

    // Dragging to the middle shows the playhead there.
    press (600.0f);
    const auto image = paintScreen();

    // Nothing but the background is drawn left of the usable width.
    auto background = [&] (int y) { return image.getPixelAt (5, y); };
    auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) <= 6 && std::abs (a.getGreen() - b.getGreen()) <= 6 && std::abs (a.getBlue() - b.getBlue()) <= 6;
    };

    EXPECT_TRUE (near (image.getPixelAt (600, 40), palette.playhead)) << image.getPixelAt (600, 40).toDisplayString (false);
    EXPECT_TRUE (near (image.getPixelAt (590, 40), background (40)));
    EXPECT_TRUE (near (image.getPixelAt (600, 94), background (94))) << "the playhead ends 3 px above the bottom";

    const int loud = 24 + 4 * 10, quiet = 24 + 4 * 20, unplayed = 24 + 4 * 200;
    EXPECT_TRUE (near (image.getPixelAt (loud, 62 - 26), palette.wavePlayed)) << "the loudest bar is 27 px tall";
    EXPECT_TRUE (near (image.getPixelAt (loud, 62 + 26), palette.wavePlayed));
    EXPECT_TRUE (near (image.getPixelAt (loud, 62 - 30), background (62 - 30)));
    EXPECT_TRUE (near (image.getPixelAt (quiet, 62 - 13), palette.wavePlayed)) << "half the loudest: 13.5 px";
    EXPECT_TRUE (near (image.getPixelAt (quiet, 62 - 16), background (62 - 16)));
    EXPECT_TRUE (near (image.getPixelAt (unplayed, 62 - 13), palette.waveUnplayed)) << "past the playhead";
}
} // namespace
