// The real program on a desktop's sound server, reached as desktop programs reach it: through
// ALSA's default device, which leads to the server while it runs.

#include "ProgramProcess.h"
#include "VirtualDisplay.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace
{
using namespace ovrintest;

// Starts a private PulseAudio server with two null sinks, makes the second one the default, then
// runs the player against it and reads the server's own list of streams to see where the sound
// goes and under which name.
TEST (SoundServer, ThePlayerPlaysToTheServersDefaultDeviceUnderItsOwnName)
{
    for (auto* tool : { "/usr/bin/pulseaudio", "/usr/bin/pactl" })
        if (! juce::File (tool).existsAsFile())
            GTEST_SKIP() << tool << " is not installed";

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    TempFolder folder;

    for (auto name : { "cfg", "home", "run" })
        ASSERT_TRUE (folder.file (name).createDirectory());

    // The XDG rules ask for a runtime directory that only its owner can enter, hence mode 0700.
    ASSERT_EQ (::chmod (folder.file ("run").getFullPathName().toRawUTF8(), 0700), 0);
    const auto socket = folder.file ("native").getFullPathName();
    const juce::String server = "unix:" + socket;
    const std::map<juce::String, juce::String> serverEnvironment { { "HOME", folder.file ("home").getFullPathName() },
                                                                   { "XDG_RUNTIME_DIR", folder.file ("run").getFullPathName() } };

    // Two devices; the one the desktop chose is not the first.
    ProgramProcess sound ({ "/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no", "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L", "module-null-sink sink_name=first", "-L", "module-null-sink sink_name=chosen" },
                          serverEnvironment,
                          folder.get(),
                          folder.file ("server.txt"));

    // An empty result stands for a failed run as well as for a command that prints nothing.
    const auto pactl = [&] (juce::StringArray arguments) {
        arguments.insert (0, "/usr/bin/pactl");
        arguments.insert (1, "--server=" + server);
        juce::String output;
        return runProgramStdOut (arguments, &output, 20000) == 0 ? output : juce::String();
    };

    // The process exists before its socket answers, so this polls until the server describes
    // itself; on a timeout its log is shown.
    ASSERT_TRUE (waitUntil ([&] { return pactl ({ "info" }).contains ("Server Name"); }, 20000)) << folder.file ("server.txt").loadFileAsString();
    ASSERT_TRUE (pactl ({ "set-default-sink", "chosen" }).isEmpty());
    // The short list has one line per sink with tabs between the fields, the index first. Dropping
    // everything through the first newline and cutting at the next tab leaves the second sink's
    // index: "0\tfirst...\n1\tchosen..." gives "1".
    const auto chosen = pactl ({ "list", "short", "sinks" }).fromFirstOccurrenceOf ("\n", false, false).upToFirstOccurrenceOf ("\t", false, false);
    // The index was taken by position, so this proves that it belongs to the sink named chosen.
    ASSERT_TRUE (pactl ({ "list", "short", "sinks" }).contains (chosen + "\tchosen")) << pactl ({ "list", "short", "sinks" });

    const auto song = folder.file ("song.wav");
    ASSERT_TRUE (MaterialCache::get().music (2, 44100.0, 30.0).copyFileTo (song));
    // PULSE_SERVER leads the player to the private server instead of the one of the user's
    // session, and the folders keep its settings out of the user's home.
    ProgramProcess player ({ OVRIN_BIN_DIR "/ovrin-music-player", song.getFullPathName() },
                           { { "XDG_CONFIG_HOME", folder.file ("cfg").getFullPathName() },
                             { "HOME", folder.file ("home").getFullPathName() },
                             { "XDG_RUNTIME_DIR", folder.file ("run").getFullPathName() },
                             { "PULSE_SERVER", server },
                             { "JACK_NO_START_SERVER", "1" } },
                           folder.get(),
                           folder.file ("player.txt"));

    // The stream carries the player's name, not the ALSA plug-in's, and plays to the chosen device.
    juce::String streams;
    // Each poll overwrites the list, so the checks below read the same snapshot that satisfied the
    // wait.
    EXPECT_TRUE (waitUntil ([&] {
        streams = pactl ({ "list", "sink-inputs" });
        return streams.contains ("application.name = \"Ovrin Music Player\"");
    },
                            30000))
        << streams << player.output();
    // The newline ends the number: without it, sink 1 would also match sink 10.
    EXPECT_TRUE (streams.contains ("Sink: " + chosen + "\n")) << streams;
    EXPECT_TRUE (streams.contains ("media.role = \"music\"")) << streams;

    player.sendSignal (SIGTERM);
    EXPECT_EQ (player.waitForExit (30000), 0) << player.output();
}
} // namespace
