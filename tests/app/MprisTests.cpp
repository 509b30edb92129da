/*
 * Checks the player's MPRIS remote control, the D-Bus interface through which a Linux desktop
 * steers media programs. The first tests call the URI and MIME type helpers directly. The others
 * use a fixture that starts a private session bus, runs the real program, sends commands with
 * playerctl or dbus-send, and polls until the state read back matches, because the effect happens
 * in another process. A signal monitor has to be listening before the action that should cause the
 * signal. Each fixture test finishes by ending the program and expecting exit code 0.
 */
#include "ProgramProcess.h"
#include "VirtualDisplay.h"
#include "app/App.h"
#include "app/MediaRemote.h"
#include "platform/MprisService.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
using namespace ovrintest;
using ovrinplayer::platform::MprisService;

const juce::String appCommand = OVRIN_BIN_DIR "/ovrin-music-player";
const juce::String busName = "org.mpris.MediaPlayer2.ovrin_music_player";

// Turns paths with spaces, percent signs, quotes and a non-ASCII letter into URIs and back, and
// expects the same file again.
TEST (MprisUri, FilePathsGoThereAndBack)
{
    for (auto* path : { "/music/plain.flac", "/music/a b/#1 100% ü?.wav", "/m/\"quoted\" & 'x'.mp3" })
    {
        const juce::File file (juce::String::fromUTF8 (path));
        const auto uri = MprisService::fileUri (file);
        EXPECT_TRUE (uri.startsWith ("file:///")) << uri;
        EXPECT_FALSE (uri.substring (7).containsAnyOf (" #?\"'&")) << uri;
        EXPECT_EQ (MprisService::fileFromUri (uri), file) << uri;
    }

    // A fixed text beside the round trip: if the writer and the reader shared the same mistake,
    // the loop above would still pass.
    EXPECT_EQ (MprisService::fileUri (juce::File ("/a b/c#.wav")), "file:///a%20b/c%23.wav");
}

TEST (MprisUri, OnlyLocalFileUrisNameAFile)
{
    // A null expectation means that the URI must be refused, which shows as an empty juce::File.
    // The scheme may be in capitals and the host may be empty or localhost; another host, a query,
    // a fragment or a broken escape is refused.
    const std::pair<const char*, const char*> cases[] = {
        { "file:///music/a.wav", "/music/a.wav" },
        { "FILE:///music/a.wav", "/music/a.wav" },
        { "file://localhost/music/a%20b.wav", "/music/a b.wav" },
        { "file:///music/%C3%BC.wav", "/music/\xc3\xbc.wav" },
        { "http://host/a.wav", nullptr },
        { "file://otherhost/a.wav", nullptr },
        { "file:music/a.wav", nullptr },
        { "file://", nullptr },
        { "/music/a.wav", nullptr },
        { "file:///a.wav?x=1", nullptr },
        { "file:///a.wav#t", nullptr },
        { "file:///a%00.wav", nullptr }, // a zero byte would cut the path short
        { "file:///a%2.wav", nullptr },  // malformed escape
        { "file:///a%zz.wav", nullptr },
        { "file:///a%FF%FE.wav", nullptr }, // not UTF-8
    };

    for (const auto& [uri, expected] : cases)
    {
        SCOPED_TRACE (uri);
        const auto file = MprisService::fileFromUri (juce::String::fromUTF8 (uri));
        EXPECT_EQ (file, expected != nullptr ? juce::File (juce::String::fromUTF8 (expected)) : juce::File());
    }
}

// Only asks that these types are present; the list may hold more.
TEST (MprisIdentity, MimeTypesCoverEveryAcceptedKind)
{
    const auto types = ovrinplayer::MediaRemote::mimeTypes();

    for (auto* type : { "audio/mpeg", "audio/wav", "audio/flac", "audio/ogg", "audio/opus", "audio/aiff" })
        EXPECT_TRUE (types.contains (type)) << type;
}

//==============================================================================
/** The real program on a private session bus of its own, driven by the desktop's client tools. */
class Mpris : public ::testing::Test
{
protected:
    // Builds the private bus and the folders, but leaves starting the program to each test, since
    // the arguments differ. GoogleTest still calls TearDown after a skip or a failure here, so the
    // processes may be null there.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        for (auto* tool : { "/usr/bin/dbus-daemon", "/usr/bin/playerctl", "/usr/bin/dbus-send", "/usr/bin/dbus-monitor" })
            if (! juce::File (tool).existsAsFile())
                GTEST_SKIP() << tool << " is not installed";

        for (auto name : { "cfg", "home", "run", "cache", "music" })
            ASSERT_TRUE (folder.file (name).createDirectory());

        const auto addressFile = folder.file ("bus.txt");
        // The daemon prints its address to the output file, and --nofork keeps it the very process
        // that this object holds instead of a detached child.
        bus = std::make_unique<ProgramProcess> (juce::StringArray { "/usr/bin/dbus-daemon", "--session", "--print-address", "--nofork" },
                                                std::map<juce::String, juce::String> {},
                                                folder.get(),
                                                addressFile);
        // Waiting for the line's end, not just for some text, keeps a half-written address from
        // being read.
        ASSERT_TRUE (waitFor ([&] { return addressFile.loadFileAsString().containsChar ('\n'); }, 10000));
        address = addressFile.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
        ASSERT_TRUE (address.isNotEmpty());

        // For the clients this test runs.
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);

        // For the player itself: settings, home, runtime and cache folders all lie in the
        // temporary folder, where the tests also look for what the program wrote.
        environment = { { "XDG_CONFIG_HOME", folder.file ("cfg").getFullPathName() },
                        { "HOME", folder.file ("home").getFullPathName() },
                        { "XDG_RUNTIME_DIR", folder.file ("run").getFullPathName() },
                        { "XDG_CACHE_HOME", folder.file ("cache").getFullPathName() },
                        { "DBUS_SESSION_BUS_ADDRESS", address },
                        { "JACK_NO_START_SERVER", "1" } };
    }

    // The monitors and the player are clients of the bus, so they go first and the bus last.
    // Resetting an empty pointer does nothing, which covers a SetUp that stopped early. The
    // variable is removed so that later tests in this process do not look for a bus that has gone.
    void TearDown() override
    {
        monitors.clear();
        program.reset();
        bus.reset();
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    }

    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        return waitUntil (condition, timeoutMs);
    }

    // Starts the player with the fixture's environment. Entries in 'extra' replace those of the
    // same name, in a copy, so that a later launch begins from the fixture's values again.
    void launch (const juce::StringArray& arguments, const std::map<juce::String, juce::String>& extra = {})
    {
        juce::StringArray command (appCommand);
        command.addArray (arguments);
        auto env = environment;

        for (const auto& [k, v] : extra)
            env[k] = v;

        program = std::make_unique<ProgramProcess> (command, env, folder.get(), folder.file ("program.txt"));
    }

    // Returns once the player's name is listed on the bus. ASSERT_TRUE leaves a function without a
    // value, so this one has to return void.
    void launchAndWaitForService (const juce::StringArray& arguments)
    {
        launch (arguments);
        // The program opens the audio device before it offers the service, and a JACK server
        // swamped by the other tests' clients has been seen to hold that open for most of a minute.
        ASSERT_TRUE (waitFor ([&] { return ! program->isRunning() || ctl ({ "-l" }).contains ("ovrin_music_player"); }, 90000))
            << program->output();
        // The wait also ends when the program has stopped, so this tells a player that is ready
        // from one that died while starting.
        ASSERT_TRUE (program->isRunning()) << program->output();
    }

    /** playerctl for this player; its standard output, trimmed. */
    juce::String ctl (const juce::StringArray& arguments, int* exitCode = nullptr)
    {
        juce::StringArray command { "playerctl", "-p", "ovrin_music_player" };

        // The list covers all players on the bus, so it is asked for without the choice of one
        // player.
        if (arguments[0] == "-l")
            command = { "playerctl", "-l" };
        else
            command.addArray (arguments);

        juce::String output;
        const int code = runProgramStdOut (command, &output, 20000);

        if (exitCode != nullptr)
            *exitCode = code;

        return output.trim();
    }

    // Compares the whole trimmed output, so 'expected' must be the exact text that playerctl
    // prints.
    bool waitForCtl (const juce::StringArray& arguments, const juce::String& expected)
    {
        return waitFor ([&] { return ctl (arguments) == expected; });
    }

    // Text without a number reads as 0, so a failed call looks like the start of the track.
    double positionSeconds() { return ctl ({ "position" }).getDoubleValue(); }

    /** dbus-send to the player's object; gives the exit code, the reply or error in 'output'. */
    int send (const juce::String& interfaceMember, const juce::StringArray& arguments, juce::String* output = nullptr)
    {
        // With --print-reply dbus-send waits for the answer and ends with a non-zero code when
        // that is an error, which the tests for refused calls rely on.
        juce::StringArray command { "dbus-send", "--session", "--print-reply", "--dest=" + busName, "/org/mpris/MediaPlayer2", interfaceMember };
        command.addArray (arguments);
        return runProgram (command, output, 20000);
    }

    // Gives the printed reply with the value's type in it, such as "boolean true", so callers
    // search it for type and value together. The exit code is dropped; after a failure the text
    // holds the error.
    juce::String getProperty (const juce::String& interface, const juce::String& name)
    {
        juce::String output;
        send ("org.freedesktop.DBus.Properties.Get", { "string:" + interface, "string:" + name }, &output);
        return output;
    }

    /** Watches the player's signals from now on; the text so far with output(). */
    ProgramProcess& monitor (const juce::String& member)
    {
        // The number of monitors so far goes into the name, so that two in one test do not write
        // to the same file.
        const auto file = folder.file ("monitor-" + juce::String ((int) monitors.size()) + ".txt");
        monitors.push_back (std::make_unique<ProgramProcess> (
            juce::StringArray { "/usr/bin/dbus-monitor", "--session", "type='signal',path='/org/mpris/MediaPlayer2',member='" + member + "'" },
            std::map<juce::String, juce::String> {},
            folder.get(),
            file));

        // The vector holds pointers, so this reference stays valable when further monitors are
        // added, until TearDown clears them.
        auto& m = *monitors.back();
        // dbus-monitor names itself to the bus first: its own NameAcquired shows it listens.
        EXPECT_TRUE (waitFor ([&] { return m.output().contains ("NameAcquired") || ! m.isRunning(); }, 10000));
        return m;
    }

    // Puts a copy of the test material into the music folder. The default of 60 seconds is long
    // enough to seek in and serves as the known track length in the seek test.
    juce::File music (const juce::String& name, double seconds = 60.0) const
    {
        auto f = folder.file ("music").getChildFile (name);
        EXPECT_TRUE (MaterialCache::get().music (2, 44100.0, seconds).copyFileTo (f));
        return f;
    }

    // Ends the player by SIGTERM, which it has to turn into an ordinary exit with code 0. Tests
    // that read saved files or look for removed ones call this first.
    void quitCleanly()
    {
        program->sendSignal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), 0) << program->output();
    }

    // Declared first and so destroyed last, after the processes that use it.
    TempFolder folder;
    juce::String address;
    std::map<juce::String, juce::String> environment;
    std::unique_ptr<ProgramProcess> bus, program;
    std::vector<std::unique_ptr<ProgramProcess>> monitors;
};

// Steps through each transport command. After nearly every one the test waits for the effect,
// because play-pause acts on whatever state it finds.
TEST_F (Mpris, TheTransportFollowsTheRemoteControl)
{
    const auto a = music ("a.wav"), b = music ("b.wav");
    launchAndWaitForService ({ a.getFullPathName(), b.getFullPathName() });

    ASSERT_TRUE (waitForCtl ({ "status" }, "Playing"));
    // The files carry no tags here, and the title shown is the file name without its extension.
    EXPECT_EQ (ctl ({ "metadata", "xesam:title" }), "a");

    ctl ({ "play-pause" });
    EXPECT_TRUE (waitForCtl ({ "status" }, "Paused"));
    ctl ({ "play" });
    EXPECT_TRUE (waitForCtl ({ "status" }, "Playing"));
    ctl ({ "pause" });
    EXPECT_TRUE (waitForCtl ({ "status" }, "Paused"));

    ctl ({ "next" });
    EXPECT_TRUE (waitForCtl ({ "metadata", "xesam:title" }, "b"));
    // The player was paused before the jump, so moving to the next track also starts it.
    EXPECT_TRUE (waitForCtl ({ "status" }, "Playing"));
    ctl ({ "previous" });
    EXPECT_TRUE (waitForCtl ({ "metadata", "xesam:title" }, "a"));

    ctl ({ "stop" });
    EXPECT_TRUE (waitForCtl ({ "status" }, "Stopped"));
    // Stop goes back to the start but keeps the track as the current one, so its title remains.
    EXPECT_LT (positionSeconds(), 0.5);
    EXPECT_EQ (ctl ({ "metadata", "xesam:title" }), "a");

    quitCleanly();
}

TEST_F (Mpris, SeeksAreCheckedCarriedOutAndAnnounced)
{
    const auto a = music ("a.wav"), b = music ("b.wav");
    launchAndWaitForService ({ a.getFullPathName(), b.getFullPathName() });
    ASSERT_TRUE (waitForCtl ({ "status" }, "Playing"));
    // Paused, the position holds still, so the checks below can demand a tenth of a second.
    ctl ({ "pause" });
    ASSERT_TRUE (waitForCtl ({ "status" }, "Paused"));

    // Has to run before the first seek, or that seek's signal would be missed.
    auto& seeked = monitor ("Seeked");

    // SetPosition with the current track's id.
    ctl ({ "position", "20" });
    EXPECT_TRUE (waitFor ([&] { return std::abs (positionSeconds() - 20.0) < 0.1; })) << positionSeconds();
    // The signal counts in microseconds: 20 seconds are 20000000.
    EXPECT_TRUE (waitFor ([&] { return seeked.output().contains ("int64 20000000"); })) << seeked.output();

    // Seek, relative.
    ctl ({ "position", "5-" });
    // Five seconds back from 20 gives 15; the signal carries the new position, not the distance.
    EXPECT_TRUE (waitFor ([&] { return std::abs (positionSeconds() - 15.0) < 0.1; })) << positionSeconds();
    EXPECT_TRUE (waitFor ([&] { return seeked.output().contains ("int64 15000000"); })) << seeked.output();

    const juce::String trackId ("/org/mpris/MediaPlayer2/ovrin_music_player/track/0");
    // The object path may be printed in quotes, which unquoted() takes off.
    EXPECT_EQ (ctl ({ "metadata", "mpris:trackid" }).unquoted(), trackId);

    // A position past the track, a negative one or another track's id changes nothing.
    for (const auto& [track, micros] : { std::pair<juce::String, juce::String> { trackId, "61000000" },
                                         { trackId, "-1000000" },
                                         { "/org/mpris/MediaPlayer2/ovrin_music_player/track/1", "1000000" } })
    {
        // The call itself succeeds even when its request is ignored, so only the position read
        // afterwards shows the refusal. The track lasts 60 seconds, so 61000000 microseconds lie
        // one second past its end.
        EXPECT_EQ (send ("org.mpris.MediaPlayer2.Player.SetPosition", { "objpath:" + track, "int64:" + micros }), 0);
    }

    // The calls were handled in order: a later read sees their result.
    EXPECT_NEAR (positionSeconds(), 15.0, 0.1);

    // A jump that did not come through the remote control (as the keys make) is announced too:
    // stop goes back to the start.
    ctl ({ "stop" });
    EXPECT_TRUE (waitFor ([&] { return seeked.output().contains ("int64 0\n"); })) << seeked.output();

    // Past the end: the next track.
    ctl ({ "position", "100+" });
    // From 0, a step of 100 seconds passes the end of the 60 second track.
    EXPECT_TRUE (waitForCtl ({ "metadata", "xesam:title" }, "b"));

    quitCleanly();
}

// Sets each property through the bus, reads it back, looks for its change signal, and sends values
// that must be clamped or refused.
TEST_F (Mpris, VolumeShuffleAndLoopAreReadSetAndAnnounced)
{
    const auto a = music ("a.wav");
    launchAndWaitForService ({ a.getFullPathName() });
    ASSERT_TRUE (waitForCtl ({ "status" }, "Playing"));
    auto& changes = monitor ("PropertiesChanged");

    ctl ({ "volume", "0.25" });
    EXPECT_TRUE (waitFor ([&] { return std::abs (ctl ({ "volume" }).getDoubleValue() - 0.25) < 1e-6; }));
    EXPECT_TRUE (waitFor ([&] { return changes.output().contains ("\"Volume\""); })) << changes.output();

    // Out of range is clamped; not a number is refused.
    ctl ({ "volume", "3" });
    // Clamping 3 gives exactly 1, so no tolerance is needed.
    EXPECT_TRUE (waitFor ([&] { return ctl ({ "volume" }).getDoubleValue() == 1.0; }));
    juce::String error;
    const juce::StringArray setVolume { "string:org.mpris.MediaPlayer2.Player", "string:Volume", "variant:double:nan" };
    // Sent as a raw property call, since the test needs the error reply itself. The volume must
    // still be 1 afterwards.
    EXPECT_NE (send ("org.freedesktop.DBus.Properties.Set", setVolume, &error), 0);
    EXPECT_TRUE (error.contains ("InvalidArgs")) << error;
    EXPECT_EQ (ctl ({ "volume" }).getDoubleValue(), 1.0);

    // Each value differs from the one before it, so every step after the first is a real change.
    // The last leaves "Track" set, which the refused value below must not disturb.
    for (auto* loop : { "Track", "Playlist", "None", "Track" })
    {
        ctl ({ "loop", loop });
        EXPECT_TRUE (waitForCtl ({ "loop" }, loop)) << loop;
    }

    EXPECT_TRUE (waitFor ([&] { return changes.output().contains ("\"LoopStatus\""); })) << changes.output();
    const juce::StringArray setLoop { "string:org.mpris.MediaPlayer2.Player", "string:LoopStatus", "variant:string:Sometimes" };
    EXPECT_NE (send ("org.freedesktop.DBus.Properties.Set", setLoop, &error), 0);
    EXPECT_EQ (ctl ({ "loop" }), "Track");

    ctl ({ "shuffle", "On" });
    EXPECT_TRUE (waitForCtl ({ "shuffle" }, "On"));
    ctl ({ "shuffle", "Toggle" });
    EXPECT_TRUE (waitForCtl ({ "shuffle" }, "Off"));
    EXPECT_TRUE (waitFor ([&] { return changes.output().contains ("\"Shuffle\""); })) << changes.output();

    // Saved as the player's own settings: the remote control went through its operations.
    quitCleanly();
    // Opened after the program has ended, so that its last save is in the file. The options are
    // the program's own, and the volume is the 1 left by the clamped request.
    juce::PropertiesFile settings (folder.file ("cfg").getChildFile ("Ovrin Music Player/Ovrin Music Player.settings"),
                                   ovrinplayer::App::settingsOptions());
    EXPECT_NEAR (settings.getDoubleValue ("volume"), 1.0, 1e-6);
}

// Builds a FLAC file with tags and a cover, then follows both to the metadata and the picture file
// that the desktop is given.
TEST_F (Mpris, ATaggedTrackShowsItsMetadataAndCover)
{
    const auto source = music ("source.wav", 12.0);
    const auto flac = folder.file ("music").getChildFile ("tagged.flac");
    ASSERT_EQ (runProgram ({ "flac", "-s", "-o", flac.getFullPathName(), source.getFullPathName() }), 0);

    // Unequal sides, so that swapped width and height would show.
    juce::Image picture (juce::Image::RGB, 64, 48, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    const auto pictureFile = folder.file ("cover.png");
    {
        // The inner scope closes the stream, so the picture is complete on disk before metaflac
        // reads it.
        juce::FileOutputStream out (pictureFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // The artist's name is split after the escape because "be" would otherwise be read as further
    // hexadecimal digits. The empty fields between the bars leave metaflac to take the picture's
    // type and size from the file.
    ASSERT_EQ (runProgram ({ "metaflac", "--set-tag=TITLE=Night Song", juce::String::fromUTF8 ("--set-tag=ARTIST=The \xc3\x9c"
                                                                                               "bers"),
                             "--set-tag=ALBUM=Long Way",
                             "--import-picture-from=3||||" + pictureFile.getFullPathName(),
                             flac.getFullPathName() }),
               0);

    launchAndWaitForService ({ flac.getFullPathName() });
    ASSERT_TRUE (waitForCtl ({ "metadata", "xesam:title" }, "Night Song"));
    EXPECT_TRUE (waitForCtl ({ "metadata", "xesam:artist" }, juce::String::fromUTF8 ("The \xc3\x9c"
                                                                                     "bers")));
    EXPECT_EQ (ctl ({ "metadata", "xesam:album" }), "Long Way");
    EXPECT_EQ (ctl ({ "metadata", "xesam:url" }), MprisService::fileUri (flac));
    EXPECT_EQ (ctl ({ "metadata", "mpris:trackid" }).unquoted(), "/org/mpris/MediaPlayer2/ovrin_music_player/track/0");
    // Twelve seconds in microseconds, with a twentieth of a second allowed either way.
    EXPECT_TRUE (waitFor ([&] { return std::abs (ctl ({ "metadata", "mpris:length" }).getLargeIntValue() - 12000000) < 50000; }));

    // The cover's address may follow later than the title, so it is waited for.
    ASSERT_TRUE (waitFor ([&] { return ctl ({ "metadata", "mpris:artUrl" }).isNotEmpty(); }));
    const auto art = MprisService::fileFromUri (ctl ({ "metadata", "mpris:artUrl" }));
    // The picture lies under the XDG_CACHE_HOME given to the program, in a folder of the player's
    // own.
    EXPECT_EQ (art.getParentDirectory(), folder.file ("cache").getChildFile ("ovrin-music-player"));
    const auto shown = juce::ImageFileFormat::loadFrom (art);
    ASSERT_TRUE (shown.isValid()) << art.getFullPathName();
    EXPECT_EQ (shown.getWidth(), 64);
    EXPECT_EQ (shown.getHeight(), 48);
    EXPECT_TRUE (art.hasFileExtension ("png"));

    // The root interface.
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2", "Identity").contains ("\"Ovrin Music Player\""));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2", "DesktopEntry").contains ("\"ovrin-music-player\""));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2", "HasTrackList").contains ("boolean false"));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2", "CanQuit").contains ("boolean true"));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2", "SupportedUriSchemes").contains ("\"file\""));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2", "SupportedMimeTypes").contains ("\"audio/flac\""));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2.Player", "Rate").contains ("double 1"));
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2.Player", "CanSeek").contains ("boolean true"));

    // The picture goes with the program.
    quitCleanly();
    // The path was read while the program ran, so this shows that the exported file is deleted on
    // the way out.
    EXPECT_FALSE (art.exists());
}

// Starts with an empty playlist, tries URIs that must be refused, then opens a valid one and ends
// the program over the bus.
TEST_F (Mpris, OpenUriAddsAndPlaysALocalFileAndQuitEndsTheProgram)
{
    launchAndWaitForService ({});
    EXPECT_EQ (ctl ({ "status" }), "Stopped");
    // Without a track the metadata still names one, the special id that stands for none.
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2.Player", "Metadata").contains (MprisService::noTrack));

    const auto file = music ("with space #1 100%.wav");
    const auto text = folder.file ("music").getChildFile ("notes.txt");
    // The file exists, so it can only be refused for its kind.
    ASSERT_TRUE (text.replaceWithText ("not music"));

    // Refused: other schemes, missing files, folders and files the player does not play.
    for (const auto& uri : { juce::String ("http://example.invalid/a.wav"),
                             MprisService::fileUri (folder.file ("music").getChildFile ("missing.wav")),
                             MprisService::fileUri (folder.file ("music")),
                             MprisService::fileUri (text),
                             juce::String ("file:relative.wav") })
    {
        juce::String error;
        EXPECT_NE (send ("org.mpris.MediaPlayer2.Player.OpenUri", { "string:" + uri }, &error), 0) << uri;
        EXPECT_TRUE (error.contains ("org.freedesktop.DBus.Error")) << error;
    }

    // None of the refused calls may have left an entry behind.
    EXPECT_TRUE (getProperty ("org.mpris.MediaPlayer2.Player", "Metadata").contains (MprisService::noTrack));

    // Starts as a failure, so that only a code really written by ctl can pass as 0.
    int code = -1;
    ctl ({ "open", MprisService::fileUri (file) }, &code);
    EXPECT_EQ (code, 0);
    // The space, the # and the % must survive the escaping and come out again in the title.
    EXPECT_TRUE (waitForCtl ({ "metadata", "xesam:title" }, "with space #1 100%"));
    EXPECT_TRUE (waitForCtl ({ "status" }, "Playing"));
    EXPECT_EQ (send ("org.mpris.MediaPlayer2.Raise", {}), 0);

    // The reply has to reach dbus-send before the program goes, or the code would not be 0.
    EXPECT_EQ (send ("org.mpris.MediaPlayer2.Quit", {}), 0);
    EXPECT_EQ (program->waitForExit (30000), 0) << program->output();

    // Quit saves like any other way out.
    EXPECT_TRUE (folder.file ("cfg").getChildFile ("Ovrin Music Player/playlist.txt").loadFileAsString().contains (file.getFullPathName()));
}

TEST_F (Mpris, WithoutASessionBusThePlayerRunsAndSaysNothing)
{
    const auto a = music ("a.wav");
    // Replaces the fixture's address with a socket path that does not exist; the clients run by
    // this test still use the private bus.
    launch ({ a.getFullPathName() }, { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.file ("no-bus").getFullPathName() } });
    // The bus cannot tell when this player is ready, so the test waits for the socket that the
    // program creates in its runtime folder.
    const auto socket = folder.file ("run").getChildFile ("ovrin-music-player/socket");
    ASSERT_TRUE (waitFor ([&] { return socket.exists() || ! program->isRunning(); }, 30000));
    ASSERT_TRUE (program->isRunning()) << program->output();
    // The private bus is running, but no player has registered there.
    EXPECT_TRUE (ctl ({ "-l" }).isEmpty());

    quitCleanly();
}
} // namespace
