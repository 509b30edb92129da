#include "ProgramProcess.h"
#include "faceplate/Skins.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using namespace ovrintest;

const juce::String appCommand = OVRIN_BIN_DIR "/ovrin-music-player";

/** Runs snapshots of the real program with its configuration, home and runtime folders in a
    fresh folder, under the test's display and audio server.
*/
class Snapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        for (auto name : { "cfg", "home", "run", "music", "shots" })
            ASSERT_TRUE (folder.file (name).createDirectory());
    }

    std::map<juce::String, juce::String> environment (const juce::String& config = "cfg") const
    {
        return { { "XDG_CONFIG_HOME", folder.file (config).getFullPathName() },
                 { "HOME", folder.file ("home").getFullPathName() },
                 { "XDG_RUNTIME_DIR", folder.file ("run").getFullPathName() },
                 { "JACK_NO_START_SERVER", "1" } };
    }

    /** Runs the program to its end in the test's folder; its exit code. */
    int snapshot (const juce::StringArray& arguments)
    {
        juce::StringArray command (appCommand);
        command.addArray (arguments);
        ProgramProcess p (command, environment(), folder.get(), folder.file ("snapshot.txt"));
        const auto code = p.waitForExit (120000);
        EXPECT_EQ (code, 0) << p.output();
        return code;
    }

    /** A tagged FLAC file of a few seconds of music in the music folder. */
    void encodeSong (const juce::String& name, const juce::String& title, double seconds)
    {
        const auto wav = writeWav (folder.file (name + ".wav"), makeMusic (2, 44100.0, seconds), 44100.0);
        ASSERT_TRUE (runEncoder ({ "ffmpeg", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-metadata", "title=" + title, "-metadata", "artist=Snapshot Band", folder.file ("music/" + name + ".flac").getFullPathName() }));
        wav.deleteFile();
    }

    static juce::Image load (const juce::File& file)
    {
        return juce::ImageFileFormat::loadFrom (file);
    }

    TempFolder folder;
};

/** Squared distance between two colours. */
int distance (juce::Colour a, juce::Colour b)
{
    const auto dr = a.getRed() - b.getRed(), dg = a.getGreen() - b.getGreen(), db = a.getBlue() - b.getBlue();
    return dr * dr + dg * dg + db * db;
}

/** The finish whose plate picture (at twice the faceplate's resolution) is nearest to the
    picture's bare plate between the screens and the buttons.
*/
int nearestFinish (const juce::Image& picture)
{
    const juce::Point<int> bare[] = { { 200, 206 }, { 640, 207 }, { 1000, 206 }, { 300, 500 }, { 1000, 500 }, { 1000, 630 } };
    int best = -1;
    juce::int64 bestScore = 0;

    for (int finish = 0; finish < ovrinplayer::numFinishes; ++finish)
    {
        const auto plate = ovrinplayer::loadImage ("plate-" + ovrinplayer::finishStem (finish) + ".jpg");
        juce::int64 score = 0;

        for (auto p : bare)
            score += distance (picture.getPixelAt (p.x, p.y), plate.getPixelAt (p.x * 2, p.y * 2));

        if (best < 0 || score < bestScore)
        {
            best = finish;
            bestScore = score;
        }
    }

    return best;
}

bool lampLit (const juce::Image& picture, int index)
{
    const auto c = picture.getPixelAt (560 + 80 * index, 523);
    return c.getRed() > 220 && c.getGreen() > 130 && c.getBlue() + 60 < c.getGreen();
}

/** The meters' dial face near its top-left corner: teal for style 1, warm paper for style 0. */
bool tealMeters (const juce::Image& picture)
{
    int red = 0, green = 0;

    for (int y = 70; y < 80; ++y)
        for (int x = 60; x < 80; ++x)
        {
            red += picture.getPixelAt (x, y).getRed();
            green += picture.getPixelAt (x, y).getGreen();
        }

    return green > red;
}

TEST_F (Snapshot, WritesThreePicturesOfAMeasuredPlayingTrackAndLeavesNoFileBehind)
{
    encodeSong ("01 first", "First Song", 6.0);
    encodeSong ("02 second", "Second Song", 3.0);

    // The first of several equal options wins; a folder is walked; the output's extension may be
    // in upper case.
    ASSERT_EQ (snapshot ({ "--snapshot", "shots/shot.PNG", "--finish=3", "--finish=7", "--vu=1", "music" }), 0);

    const auto first = load (folder.file ("shots/shot.PNG"));
    const auto drawer = load (folder.file ("shots/shot-drawer.png"));
    const auto info = load (folder.file ("shots/shot-info.png"));
    ASSERT_TRUE (first.isValid() && drawer.isValid() && info.isValid());

    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (1280, 636));
    EXPECT_EQ (drawer.getBounds(), juce::Rectangle<int> (1280, 966));
    EXPECT_EQ (info.getBounds(), juce::Rectangle<int> (1280, 966));

    for (const auto* picture : { &first, &drawer })
        EXPECT_EQ (nearestFinish (*picture), 3);

    for (const auto* picture : { &first, &drawer, &info })
        EXPECT_TRUE (tealMeters (*picture));

    // Shuffle, repeat and even: off in the first picture, on in the second (and in the third,
    // under the card).
    for (int lamp = 0; lamp < 3; ++lamp)
    {
        SCOPED_TRACE (lamp);
        EXPECT_FALSE (lampLit (first, lamp));
        EXPECT_TRUE (lampLit (drawer, lamp));
    }

    // The drawer lists both tracks: bright title text in its first two rows.
    for (const auto rowTop : { 690, 712 })
    {
        int bright = 0;

        for (int y = rowTop; y < rowTop + 16; ++y)
            for (int x = 90; x < 240; ++x)
                bright += drawer.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        EXPECT_GT (bright, 20) << "row at " << rowTop;
    }

    // The about card lies over the middle of the third picture, the faceplate dimmed around it.
    EXPECT_GT (distance (drawer.getPixelAt (640, 420), info.getPixelAt (640, 420)), 3000);
    EXPECT_LT (info.getPixelAt (1000, 206).getBrightness(), drawer.getPixelAt (1000, 206).getBrightness() - 0.05f);

    // Neither settings nor playlist nor measurements were written.
    EXPECT_EQ (folder.file ("cfg").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (Snapshot, WithNothingToPlayItWritesAtOnceBesideARunningPlayer)
{
    juce::StringArray command (appCommand);
    ProgramProcess running (command, environment ("other-cfg"), folder.get(), folder.file ("running.txt"));
    const auto socket = folder.file ("run").getChildFile ("ovrin-music-player/socket");
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (! socket.exists() && running.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    ASSERT_TRUE (running.isRunning()) << running.output();
    ASSERT_TRUE (socket.exists());

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_EQ (snapshot ({ "--snapshot", "shots/empty.png", "--finish=25" }), 0);
    // Far sooner than the minute of waiting a track that never plays would take.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 30000u);

    const auto first = load (folder.file ("shots/empty.png"));
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (1280, 636));
    EXPECT_EQ (nearestFinish (first), 18);
    EXPECT_FALSE (tealMeters (first));
    EXPECT_TRUE (folder.file ("shots/empty-drawer.png").existsAsFile());
    EXPECT_TRUE (folder.file ("shots/empty-info.png").existsAsFile());
    EXPECT_EQ (folder.file ("cfg").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    EXPECT_TRUE (running.isRunning()) << "the running player is left alone";
    running.sendSignal (SIGTERM);
    EXPECT_EQ (running.waitForExit (30000), 0);
}
} // namespace
