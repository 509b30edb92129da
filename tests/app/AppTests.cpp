#include "ProgramProcess.h"
#include "VirtualDisplay.h"
#include "app/App.h"
#include "app/OpenBatch.h"
#include "platform/MprisService.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using namespace ovrintest;

const juce::String appCommand = OVRIN_BIN_DIR "/ovrin-music-player";

// With and without a display: the program must not need one to print its version, and starts
// nothing that would leave files behind.
TEST (App, PrintsItsVersionAndUsage)
{
    TempFolder folder;
    const juce::StringArray environments[] = { {}, { "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY" } };

    for (auto& unset : environments)
    {
        SCOPED_TRACE (unset.joinIntoString (" ").toStdString());
        juce::StringArray command ("env");
        command.addArray (unset);
        command.add ("XDG_CONFIG_HOME=" + folder.file ("cfg").getFullPathName());
        command.add ("HOME=" + folder.file ("home").getFullPathName());
        command.add ("XDG_RUNTIME_DIR=" + folder.file ("run").getFullPathName());
        command.add (appCommand);

        const auto with = [&command] (const char* option) {
            auto c = command;
            c.add (option);
            return c;
        };

        juce::String output;
        EXPECT_EQ (runProgramStdOut (with ("--version"), &output, 60000), 0);
        EXPECT_EQ (output.trim(), "Ovrin Music Player 0.1.2");

        EXPECT_EQ (runProgramStdOut (with ("--help"), &output, 60000), 0);
        EXPECT_TRUE (output.startsWith ("Usage: ovrin-music-player")) << output;
        EXPECT_TRUE (output.contains ("--snapshot OUT.png"));
    }

    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The batching on a clock the test moves: arrivals of one window form one batch, which plays
// unless it follows the previous delivery within two seconds.
TEST (OpenBatch, GathersCloseArrivalsAndPlaysOnlyAfterAQuietSpell)
{
    juce::uint32 now = 5000;
    ovrinplayer::OpenBatch batch ([&now] { return now; });

    const auto first = batch.add ({ "/m/b.wav" });
    const auto second = batch.add ({ "/m/a.wav" });
    EXPECT_FALSE (batch.take (first).has_value()) << "a newer arrival restarts the window";

    auto taken = batch.take (second);
    ASSERT_TRUE (taken.has_value());
    EXPECT_EQ (taken->paths, juce::StringArray ("/m/b.wav", "/m/a.wav"));
    EXPECT_TRUE (taken->play) << "the first batch of the run plays";
    batch.delivered();
    EXPECT_FALSE (batch.take (second).has_value()) << "delivered once";

    const struct
    {
        juce::uint32 after;
        bool play;
    } cases[] = { { 1500, false }, { 2000, false }, { 2001, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.after) + " ms after the last delivery");
        juce::uint32 clock = 10000;
        ovrinplayer::OpenBatch later ([&clock] { return clock; });
        later.take (later.add ({ "/m/one.wav" }));
        later.delivered();
        clock += c.after;
        auto next = later.take (later.add ({ "/m/two.wav" }));
        ASSERT_TRUE (next.has_value());
        EXPECT_EQ (next->play, c.play);
    }

    // On the way out, whatever is waiting is handed over as it stands.
    batch.add ({ "/m/c.wav" });
    batch.keep ({ "/m/d.wav" });
    EXPECT_EQ (batch.takeAll(), juce::StringArray ("/m/c.wav", "/m/d.wav"));
    EXPECT_TRUE (batch.takeAll().isEmpty());
}

//==============================================================================
/** Runs the program with its configuration, home and runtime folders in a fresh folder, so that
    nothing touches the real user's files and no other test's instance is found.
*/
class AppProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        for (auto name : { "cfg", "home", "run", "music" })
            ASSERT_TRUE (folder.file (name).createDirectory());

        environment = { { "XDG_CONFIG_HOME", folder.file ("cfg").getFullPathName() },
                        { "HOME", folder.file ("home").getFullPathName() },
                        { "XDG_RUNTIME_DIR", folder.file ("run").getFullPathName() },
                        { "JACK_NO_START_SERVER", "1" } };
    }

    juce::File dataFolder() const { return folder.file ("cfg").getChildFile ("Ovrin Music Player"); }
    juce::File playlistFile() const { return dataFolder().getChildFile ("playlist.txt"); }
    juce::File socketFile() const { return folder.file ("run").getChildFile ("ovrin-music-player/socket"); }

    std::unique_ptr<ProgramProcess> launch (const juce::StringArray& arguments,
                                            const std::map<juce::String, juce::String>& extra = {},
                                            juce::File directory = {})
    {
        juce::StringArray command (appCommand);
        command.addArray (arguments);
        auto env = environment;

        for (const auto& [k, v] : extra)
            env[k] = v;

        const auto output = folder.file ("output-" + juce::String (launches++) + ".txt");
        return std::make_unique<ProgramProcess> (command, env, directory == juce::File() ? folder.get() : directory, output);
    }

    /** A launch that should hand over and end at once. */
    void handOver (const juce::StringArray& arguments, juce::File directory = {}, const std::map<juce::String, juce::String>& extra = {})
    {
        auto p = launch (arguments, extra, directory);
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (p->waitForExit (10000), 0) << p->output();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
    }

    /** The socket exists from the moment the instance takes later launches' files. */
    static bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        return waitUntil (condition, timeoutMs);
    }

    void waitUntilRunning (ProgramProcess& p)
    {
        ASSERT_TRUE (waitFor ([&] { return socketFile().exists() || ! p.isRunning(); }, 30000));
        ASSERT_TRUE (p.isRunning()) << p.output();
    }

    void quitCleanly (ProgramProcess& p)
    {
        p.sendSignal (SIGTERM);
        EXPECT_EQ (p.waitForExit (30000), 0) << p.output();
    }

    juce::StringArray playlist() const
    {
        juce::StringArray lines;
        lines.addLines (playlistFile().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    std::unique_ptr<juce::PropertiesFile> settings() const
    {
        return std::make_unique<juce::PropertiesFile> (dataFolder().getChildFile ("Ovrin Music Player.settings"),
                                                       ovrinplayer::App::settingsOptions());
    }

    juce::File music (const juce::String& name) const
    {
        auto f = folder.file ("music").getChildFile (name);
        EXPECT_TRUE (songWav().copyFileTo (f));
        return f;
    }

    // Long enough that no track ends and moves the current one on while a test runs.
    static juce::File songWav() { return MaterialCache::get().music (1, 8000.0, 120.0); }

    TempFolder folder;
    std::map<juce::String, juce::String> environment;
    int launches = 0;
};

TEST_F (AppProcess, LaterLaunchesHandTheirAbsolutePathsToTheRunningInstance)
{
    const auto one = music ("a first.wav");
    const auto two = music ("b \"second\" \xc3\xbc.wav");
    const auto three = music ("c third.wav");

    auto first = launch ({ one.getFullPathName() });
    waitUntilRunning (*first);

    handOver ({ two.getFullPathName() });
    // Relative to a working directory the running instance does not know: nothing is added.
    handOver ({ three.getFileName() }, three.getParentDirectory());

    quitCleanly (*first);
    EXPECT_EQ (playlist(), juce::StringArray (one.getFullPathName(), two.getFullPathName()));
}

TEST_F (AppProcess, ARestartRestoresTheStateAndLaunchesCloseTogetherFormOneBatch)
{
    const auto a = music ("a.wav"), b = music ("b.wav"), c = music ("c.wav"), d = music ("d.wav"), e = music ("e.wav");
    ASSERT_TRUE (dataFolder().createDirectory());
    ASSERT_TRUE (playlistFile().replaceWithText (a.getFullPathName() + "\n" + b.getFullPathName() + "\n"));
    {
        auto s = settings();
        s->setValue ("current", b.getFullPathName());
        s->setValue ("volume", 0.35);
        ASSERT_TRUE (s->save());
    }
    const auto playlistBefore = playlistFile().loadFileAsString();

    {
        auto p = launch ({});
        waitUntilRunning (*p);
        quitCleanly (*p);
    }

    EXPECT_EQ (playlistFile().loadFileAsString(), playlistBefore);
    EXPECT_EQ (settings()->getValue ("current"), b.getFullPathName());
    EXPECT_NEAR (settings()->getDoubleValue ("volume"), 0.35, 1e-6);

    auto p = launch ({});
    waitUntilRunning (*p);

    // Out of order: one batch comes out sorted, separate batches would keep the arrival order.
    // A launch ends once the instance has taken its paths in, so the next one arrives after it,
    // a few milliseconds later, well inside one collecting window.
    for (auto* f : { &e, &c, &d })
    {
        auto later = launch ({ f->getFullPathName() });
        EXPECT_EQ (later->waitForExit (10000), 0) << later->output();
    }

    // Delivered, played and saved by the autosave, so the quit below finds nothing pending.
    EXPECT_TRUE (waitFor ([&] { return playlist().size() == 5; }, 20000));
    quitCleanly (*p);

    juce::StringArray expected;

    for (auto* f : { &a, &b, &c, &d, &e })
        expected.add (f->getFullPathName());

    EXPECT_EQ (playlist(), expected);
    EXPECT_EQ (settings()->getValue ("current"), c.getFullPathName());
    EXPECT_NEAR (settings()->getDoubleValue ("volume"), 0.35, 1e-6);
}

TEST_F (AppProcess, ALaunchSoonAfterABatchOnlyAppendsAndALaterOneStartsItsFile)
{
    const auto a = music ("a.wav"), b = music ("b.wav"), c = music ("c.wav");

    for (auto* tool : { "/usr/bin/dbus-daemon", "/usr/bin/playerctl" })
        if (! juce::File (tool).existsAsFile())
            GTEST_SKIP() << tool << " is not installed";

    // A bus of its own, whose media remote shows when the command line's batch is playing.
    const auto addressFile = folder.file ("bus.txt");
    ProgramProcess bus ({ "/usr/bin/dbus-daemon", "--session", "--print-address", "--nofork" }, {}, folder.get(), addressFile);
    ASSERT_TRUE (waitFor ([&] { return addressFile.loadFileAsString().containsChar ('\n'); }, 10000));
    const auto address = addressFile.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
    environment["DBUS_SESSION_BUS_ADDRESS"] = address;

    const auto playingUrl = [&] {
        juce::String output;
        runProgramStdOut ({ "env", "DBUS_SESSION_BUS_ADDRESS=" + address, "playerctl", "-p", "ovrin_music_player", "metadata", "xesam:url" }, &output, 20000);
        return output.trim();
    };

    auto p = launch ({ a.getFullPathName() });
    waitUntilRunning (*p);

    // Handed over once the command line's batch plays, so well within 2 s of its delivery.
    ASSERT_TRUE (waitFor ([&] { return playingUrl() == ovrinplayer::platform::MprisService::fileUri (a); }, 20000)) << playingUrl();
    handOver ({ b.getFullPathName() });
    ASSERT_TRUE (waitFor ([&] { return playlist().size() == 2; }, 20000));
    // The settings are written just after the playlist file.
    ASSERT_TRUE (waitFor ([&] { return settings()->getValue ("current").isNotEmpty(); }, 20000));
    EXPECT_EQ (settings()->getValue ("current"), a.getFullPathName());

    // More than 2 s after the last delivery (the autosave alone waits 3 s): this one plays.
    handOver ({ c.getFullPathName() });
    ASSERT_TRUE (waitFor ([&] { return playlist().size() == 3; }, 20000));
    quitCleanly (*p);
    EXPECT_EQ (settings()->getValue ("current"), c.getFullPathName());
}

TEST_F (AppProcess, AKilledInstanceDoesNotStopTheNextStart)
{
    const auto one = music ("one.wav"), two = music ("two.wav");

    {
        auto p = launch ({});
        waitUntilRunning (*p);
        p->sendSignal (SIGKILL);
        EXPECT_EQ (p->waitForExit (10000), -2);
    }

    ASSERT_TRUE (socketFile().exists()); // left behind

    auto next = launch ({ one.getFullPathName() });
    // It runs instead of trying to hand its files to the dead one: its own file is played and saved.
    ASSERT_TRUE (waitFor ([&] { return playlist() == juce::StringArray (one.getFullPathName()) || ! next->isRunning(); }, 20000));
    ASSERT_TRUE (next->isRunning()) << next->output();

    // Handing over needs no display.
    handOver ({ two.getFullPathName() }, {}, { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" } });
    quitCleanly (*next);
    EXPECT_EQ (playlist(), juce::StringArray (one.getFullPathName(), two.getFullPathName()));
}

TEST_F (AppProcess, WithoutADisplayItSaysSoAndEnds)
{
    // An empty DISPLAY means :0 to the framework, which another test's own server may hold.
    auto p = launch ({ music ("x.wav").getFullPathName() }, { { "DISPLAY", ":9999" }, { "WAYLAND_DISPLAY", "" } });
    EXPECT_EQ (p->waitForExit (30000), 1);
    EXPECT_TRUE (p->output().contains ("needs a graphical display")) << p->output();
    EXPECT_FALSE (dataFolder().exists());
}

TEST_F (AppProcess, ASnapshotCommandLineEndsWithoutSavingAnything)
{
    auto p = launch ({ "--snapshot", "out.PNG" });
    EXPECT_EQ (p->waitForExit (60000), 0) << p->output();
    EXPECT_TRUE (folder.file ("out.PNG").existsAsFile());
    EXPECT_FALSE (dataFolder().getChildFile ("Ovrin Music Player.settings").exists());
    EXPECT_FALSE (playlistFile().exists());
}

TEST_F (AppProcess, TheAudioServerKnowsThePlayerByItsName)
{
    juce::String server;
    runProgramStdOut ({ "jack_wait", "-c" }, &server);

    if (server.trim() != "running")
        GTEST_SKIP() << "needs a JACK server (./test.sh starts one)";

    auto p = launch ({});
    waitUntilRunning (*p);

    juce::String ports;
    EXPECT_TRUE (waitFor ([&] {
        runProgramStdOut ({ "jack_lsp" }, &ports);
        return ports.contains ("Ovrin Music Player:");
    },
                          20000))
        << ports;

    quitCleanly (*p);
}

TEST_F (AppProcess, ADamagedSettingsFileIsMovedAsideAndThePlayerStartsWithDefaults)
{
    // Broken UTF-8 in the declaration made the framework's parser read past its buffer.
    const std::string damaged = "<?xml version=\"1.0\" esnchu@fleencod\xff\xff\xff\xff\xff\xff\xff\xff 888 encoding=\"8\"?>\r\n<PRO\xb5\xba\xad\xabIES8>\r\n";
    ASSERT_TRUE (dataFolder().createDirectory());
    const auto file = dataFolder().getChildFile ("Ovrin Music Player.settings");
    ASSERT_TRUE (file.replaceWithData (damaged.data(), damaged.size()));

    auto p = launch ({});
    waitUntilRunning (*p);
    quitCleanly (*p);

    const auto aside = dataFolder().getChildFile ("Ovrin Music Player.settings.damaged");
    juce::MemoryBlock kept;
    ASSERT_TRUE (aside.loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (damaged.data(), damaged.size())) << "kept as it was";
    EXPECT_TRUE (p->output().contains ("settings file is damaged"));
    EXPECT_EQ (settings()->getIntValue ("finish", -1), 0) << "new settings with the defaults";
}

TEST_F (AppProcess, TheWindowComesBackAtItsPlaceAndScaleAndAStrayPlaceIsReplaced)
{
    struct Case
    {
        int x, y;
        const char* scale;
        bool drawer;
        bool kept;
        double lowest, highest;
    };

    // Xvfb's screen is at least 1280 x 1024 and has no window manager to move windows. The scale
    // saved is the one the window's whole pixels give; 3 is limited to 1.5 and to what fits.
    const Case cases[] = {
        { 100, 80, "0.6", true, true, 0.598, 0.602 },
        { 30, 20, "0.1", false, true, 0.498, 0.502 },
        { -100000, -100000, "3", false, false, 0.98, 1.5 },
        { 5000, 5000, "0.7", false, false, 0.698, 0.702 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y) + " at " + c.scale);
        dataFolder().deleteRecursively();
        ASSERT_TRUE (dataFolder().createDirectory());
        {
            auto s = settings();
            s->setValue ("x", c.x);
            s->setValue ("y", c.y);
            s->setValue ("scale", c.scale);
            s->setValue ("drawer", c.drawer);
            s->setValue ("finish", 25);
            ASSERT_TRUE (s->save());
        }

        auto p = launch ({});
        waitUntilRunning (*p);
        quitCleanly (*p);

        auto s = settings();
        EXPECT_GE (s->getDoubleValue ("scale"), c.lowest);
        EXPECT_LE (s->getDoubleValue ("scale"), c.highest);
        EXPECT_EQ (s->getBoolValue ("drawer"), c.drawer);
        EXPECT_EQ (s->getIntValue ("finish"), 18);

        if (c.kept)
        {
            EXPECT_EQ (s->getIntValue ("x"), c.x);
            EXPECT_EQ (s->getIntValue ("y"), c.y);
        }
        else
        {
            EXPECT_GE (s->getIntValue ("x"), 0);
            EXPECT_GE (s->getIntValue ("y"), 0);
            EXPECT_LT (s->getIntValue ("x"), 1280);
            EXPECT_LT (s->getIntValue ("y"), 1024);
        }
    }
}

TEST_F (AppProcess, ALaunchThatCannotReachTheRunningInstanceSaysSoAndFails)
{
    // An instance that holds the lock but takes no messages, as one that hangs would.
    const auto privateFolder = folder.file ("run").getChildFile ("ovrin-music-player");
    ovrinplayer::platform::SingleInstance stuck (privateFolder);
    ASSERT_EQ (stuck.start ({}), ovrinplayer::platform::SingleInstance::Outcome::running);
    stuck.stopListening();

    auto p = launch ({ music ("one.wav").getFullPathName() });
    EXPECT_EQ (p->waitForExit (30000), 1);
    EXPECT_TRUE (p->output().contains ("already running")) << p->output();
    EXPECT_FALSE (dataFolder().getChildFile ("Ovrin Music Player.settings").exists());
}

TEST_F (AppProcess, InterruptQuitsCleanlyAndSavesTheWindowPlace)
{
    auto p = launch ({ music ("one.wav").getFullPathName() });
    waitUntilRunning (*p);
    p->sendSignal (SIGINT);
    EXPECT_EQ (p->waitForExit (30000), 0) << p->output();

    auto s = settings();
    EXPECT_TRUE (s->containsKey ("scale"));
    EXPECT_TRUE (s->containsKey ("x"));
    EXPECT_EQ (s->getIntValue ("finish", -1), 0);
    EXPECT_FALSE (s->getBoolValue ("drawer", true));
}
} // namespace
