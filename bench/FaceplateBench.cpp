// Cost of the faceplate: painting it whole, with its four screens, into an image at the window's
// scales 1.0 and 1.5 in a playing-like state, and one 60 Hz tick's repaint of the moving screens;
// then, given the built player (or finding it beside this program) and optionally a music file,
// the share of one core that the running player takes while it plays and while it is paused.
// Prints figures only.
//
//     ovrin-bench-faceplate [PLAYER [MUSIC_FILE]]
//
// Beside the player it measures a bare framework window of the faceplate's size, which runs the
// framework's own refresh timer and nothing else: the floor under the player's figures.

#include "BenchSupport.h"

#include "analysis/AnalysisCache.h"
#include "engine/EngineProbe.h"
#include "faceplate/Panel.h"
#include "faceplate/Skins.h"
#include "player/Player.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ovrinplayer;

namespace
{
constexpr double benchRate = 48000.0;
constexpr double measureSeconds = 20.0;

struct Timing
{
    double medianMs, meanMs;
};

Timing timeFrames (int frames, const std::function<void()>& frame)
{
    for (int i = 0; i < 5; ++i)
        frame();

    std::vector<double> times;

    for (int i = 0; i < frames; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        frame();
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    double sum = 0.0;

    for (auto t : times)
        sum += t;

    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], sum / (double) times.size() };
}

/** Tones with a slow swell, so the waveform overview has a shape and the spectrum several peaks. */
juce::AudioBuffer<float> makeSong (double seconds)
{
    const auto n = (int) (seconds * benchRate);
    juce::AudioBuffer<float> audio (2, n);
    juce::Random random (42);
    float noise = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto t = i / benchRate;
        const auto swell = 0.55 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * t / 7.0);
        // Tones under noise bursts four times a second, so that every band of the spectrum moves
        // as it does with music.
        noise = 0.7f * noise + 0.3f * (random.nextFloat() * 2.0f - 1.0f);
        const auto burst = std::exp (-12.0 * std::fmod (t, 0.25)) * (0.35 * noise + 0.1 * (random.nextFloat() * 2.0f - 1.0f));
        const auto v = swell * (0.25 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t) + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t) + 0.06 * std::sin (juce::MathConstants<double>::twoPi * 6300.0 * t)) + burst;
        audio.setSample (0, i, (float) v);
        audio.setSample (1, i, (float) (v * 0.9));
    }

    return audio;
}

/** The engine's published values as they are while a loud passage plays. */
void publishPlayingState (Engine& engine)
{
    EngineProbe::levels (engine)[0] = 0.32f;
    EngineProbe::levels (engine)[1] = 0.27f;

    for (int i = 0; i < Engine::scopeSize; ++i)
    {
        const auto t = i / benchRate;
        const auto v = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 120.0 * t);
        EngineProbe::scope (engine)[0][(size_t) i] = (float) v;
        EngineProbe::scope (engine)[1][(size_t) i] = (float) (v * 0.8);
    }

    EngineProbe::scopeWrite (engine) = Engine::scopeSize;

    const auto song = makeSong (4.0);
    EngineProbe::meter (engine).prepare (benchRate);
    EngineProbe::meter (engine).process (song.getReadPointer (0), song.getReadPointer (1), song.getNumSamples());
}

void paintFigures (const juce::File& folder)
{
    const auto song = folder.getChildFile ("swell.wav");

    if (! ovrinbench::writeWav (song, makeSong (60.0), benchRate))
    {
        std::printf ("could not write the test song\n");
        return;
    }

    Player player (folder.getChildFile ("data"), false);
    bool play = false;
    player.addTracks ({ song }, play, false);
    player.selectTrack (0, false, 0.0);

    auto& engine = player.getEngine();
    const auto track = player.currentTrack();

    if (track == nullptr
        || ! ovrinbench::pumpMessagesUntil ([&] { return engine.getCurrentToken() == player.getLoadToken() && engine.getLengthSeconds() > 0.0; }, 10.0)
        || ! ovrinbench::pumpMessagesUntil ([&] { return track->analysed; }, 60.0))
    {
        std::printf ("the test song did not load and analyse\n");
        return;
    }

    publishPlayingState (engine);
    EngineProbe::positionSeconds (engine) = 23.4;

    for (const auto finish : { 0, 3 })
    {
        Skin skin;
        skin.finish = finish;
        Panel panel (player, skin);
        panel.setTickedByDisplay (false);

        auto& spectrum = panel.getSpectrumScreen();

        for (int i = 0; i < 30; ++i)
            spectrum.advance (1.0f / 60.0f);

        for (const auto scale : { 1.0f, 1.5f })
        {
            juce::Image image (juce::Image::RGB, juce::roundToInt (1280 * scale), juce::roundToInt (636 * scale), true);

            const auto whole = timeFrames (60, [&] {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                panel.paintEntireComponent (g, true);
            });

            // What a tick repaints while music plays: both meters, and the dial on every second tick.
            juce::RectangleList<int> moving;
            moving.add (panel.getVuScreen().getBounds());
            moving.add (panel.getSpectrumScreen().getBounds());
            moving.add (panel.getDialScreen().getBounds());

            const auto tick = timeFrames (60, [&] {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.reduceClipRegion (moving);
                panel.paintEntireComponent (g, true);
            });

            std::printf ("%-9s scale %.1f: whole faceplate %.2f ms a frame (mean %.2f); VU, spectrum and dial %.2f ms (mean %.2f)\n",
                         finishStem (finish).toRawUTF8(),
                         (double) scale,
                         whole.medianMs,
                         whole.meanMs,
                         tick.medianMs,
                         tick.meanMs);
        }

        juce::Image screenImage (juce::Image::RGB, 1200, 150, true);

        for (auto* screen : std::initializer_list<juce::Component*> { &panel.getVuScreen(), &panel.getInfoScreen(), &panel.getDialScreen(), &panel.getSpectrumScreen() })
        {
            const auto t = timeFrames (60, [&] {
                juce::Graphics g (screenImage);
                screen->paintEntireComponent (g, true);
            });

            std::printf ("%-9s   %s screen alone at scale 1.0: %.3f ms\n", finishStem (finish).toRawUTF8(), screen == &panel.getVuScreen() ? "VU" : screen == &panel.getInfoScreen() ? "info"
                                                                                                                                                : screen == &panel.getDialScreen()   ? "dial"
                                                                                                                                                                                     : "spectrum",
                         t.medianMs);
        }

        const auto analysis = timeFrames (60, [&] { spectrum.advance (1.0f / 60.0f); });
        std::printf ("%-9s spectrum analysis of one tick: %.3f ms\n", finishStem (finish).toRawUTF8(), analysis.medianMs);
    }
}

//==============================================================================
/** A program started with some environment variables set, its output in a file; ended (and
    reaped) with the object unless it was only borrowed.
*/
class Child
{
public:
    Child (const juce::StringArray& command, const std::vector<std::pair<juce::String, juce::String>>& environment, const juce::File& output)
    {
        std::vector<std::string> args;

        for (auto& a : command)
            args.push_back (a.toStdString());

        pid = ::fork();

        if (pid == 0)
        {
            for (auto& [name, value] : environment)
                ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1);

            if (const auto fd = ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600); fd >= 0)
            {
                ::dup2 (fd, 1);
                ::dup2 (fd, 2);
                ::close (fd);
            }

            std::vector<char*> argv;

            for (auto& a : args)
                argv.push_back (a.data());

            argv.push_back (nullptr);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
    }

    ~Child() { stop(); }

    bool started() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    bool isRunning()
    {
        if (pid <= 0)
            return false;

        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return false;
        }

        return true;
    }

    void stop()
    {
        if (! isRunning())
            return;

        ::kill (pid, SIGTERM);

        for (int i = 0; i < 100 && isRunning(); ++i)
            juce::Thread::sleep (100);

        if (isRunning())
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        pid = -1;
    }

private:
    pid_t pid = -1;

    JUCE_DECLARE_NON_COPYABLE (Child)
};

/** Shows an empty framework window of the faceplate's size until the process is ended. */
int showBareWindow()
{
    struct BareWindow : public juce::DocumentWindow
    {
        BareWindow()
            : juce::DocumentWindow ("Bare window", juce::Colours::black, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setSize (1280, 636);
            setVisible (true);
        }

        void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
    };

    // A display without a window manager refuses some of the framework's window properties; the
    // default handler would end the process for that.
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });

    BareWindow window;
    ::signal (SIGTERM, [] (int) { ::_exit (0); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

juce::String run (const juce::StringArray& command, int timeoutMs = 20000)
{
    juce::ChildProcess p;

    if (! p.start (command, juce::ChildProcess::wantStdOut))
        return {};

    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (timeoutMs);
    return out.trim();
}

/** utime + stime of a process in seconds, -1 when it cannot be read. */
double cpuSeconds (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false);
    juce::StringArray fields;
    fields.addTokens (afterName, " ", "");
    fields.removeEmptyStrings();

    // After the name: state is field 3 of the file, utime 14 and stime 15.
    if (fields.size() < 13)
        return -1.0;

    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

/** The share of one core over a time, in per cent. */
double cpuShare (pid_t pid, double seconds)
{
    const auto before = cpuSeconds (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (juce::roundToInt (seconds * 1000.0));
    const auto after = cpuSeconds (pid);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    if (before < 0.0 || after < 0.0)
        return -1.0;

    return 100.0 * (after - before) / wall;
}

/** RssAnon, RssShmem and VmRSS of a process in MiB, from its status; -1 where missing. */
struct Resident
{
    double anon = -1.0, shmem = -1.0, total = -1.0;
};

Resident residentOf (pid_t pid)
{
    Resident r;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString());

    for (auto& line : lines)
    {
        const auto mib = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;

        if (line.startsWith ("RssAnon:"))
            r.anon = mib;
        else if (line.startsWith ("RssShmem:"))
            r.shmem = mib;
        else if (line.startsWith ("VmRSS:"))
            r.total = mib;
    }

    return r;
}

/** With RSS less the shared memory: what the process holds of its own, without the audio server's
    buffers that every one of its clients maps.
*/
void printResident (const char* what, const Resident& r)
{
    std::printf ("resident %-34s RssAnon %7.1f MiB, RssShmem %6.1f MiB, RSS %7.1f MiB, RSS less shared %7.1f MiB\n", what, r.anon, r.shmem, r.total, r.total - r.shmem);
}

/** The smallest client of the same audio server, for what any client maps of the server's own
    shared memory, which a client's resident size counts though the server holds it.
*/
void printServerClient (const juce::File& folder)
{
    Child metro ({ "/usr/bin/jack_metro", "-b", "120" }, { { "JACK_NO_START_SERVER", "1" } }, folder.getChildFile ("metro.log"));

    if (! metro.started())
        return;

    // Connected once its shared memory is mapped; it never settles lower.
    Resident r;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while ((r = residentOf (metro.getPid())).shmem < 1.0 && metro.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (100);

    printResident ("a bare JACK client (jack_metro):", r);
}

/** Waits until the process has settled: for ten seconds in a row its resident size moved by less
    than 1 MiB a second and it used less than a fifth of a core, so that the work of restoring and
    looking at its tracks is over.
*/
Resident settledResident (pid_t pid, double limitSeconds, double& tookSeconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto last = residentOf (pid);
    auto lastCpu = cpuSeconds (pid);
    int still = 0;

    while (still < 10 && (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 < limitSeconds)
    {
        juce::Thread::sleep (1000);
        const auto now = residentOf (pid);
        const auto cpu = cpuSeconds (pid);
        still = std::abs (now.total - last.total) < 1.0 && cpu - lastCpu < 0.2 ? still + 1 : 0;
        last = now;
        lastCpu = cpu;
    }

    tookSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return last;
}

/** A library of short files in folders of a hundred, hard links of one file where the file system
    allows, and an analysis cache that holds a measurement of each, written by the cache itself.
*/
juce::StringArray makeMeasuredLibrary (const juce::File& folder, const juce::File& cacheFile, int tracks)
{
    folder.createDirectory();
    const auto original = folder.getChildFile ("original.wav");

    if (! ovrinbench::writeWav (original, makeSong (2.0), 44100.0))
        return {};

    AnalysisResult result;
    result.waveform.resize ((size_t) AnalysisResult::wavePoints);

    for (int i = 0; i < AnalysisResult::wavePoints; ++i)
        result.waveform[(size_t) i] = 0.5f + 0.4f * (float) std::sin (i * 0.05);

    result.lufs = -11.5f;
    result.peak = -0.3f;
    result.bpm = 124.0f;
    result.key = 9;
    result.seconds = 2.0;

    AnalysisCache cache (cacheFile);
    cache.loadCache();
    juce::StringArray paths;

    for (int i = 0; i < tracks; ++i)
    {
        const auto sub = folder.getChildFile ("album " + juce::String (i / 100));
        sub.createDirectory();
        const auto file = sub.getChildFile ("track " + juce::String (i % 100) + ".wav");

        if (::link (original.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0 && ! original.copyFileTo (file))
            return {};

        cache.storeInCache (AnalysisCache::makeKey (file), result);
        paths.add (file.getFullPathName());
    }

    return cache.saveCache() ? paths : juce::StringArray {};
}

void cpuFigures (const juce::File& folder, int argc, char** argv)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto program = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) : self.getSiblingFile ("ovrin-music-player");

    if (! program.existsAsFile())
    {
        std::printf ("player CPU share: skipped, no player at %s\n", program.getFullPathName().toRawUTF8());
        return;
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("player CPU share: skipped, no DISPLAY\n");
        return;
    }

    auto music = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : folder.getChildFile ("music.wav");

    if (argc <= 2 && ! ovrinbench::writeWav (music, makeSong (120.0), 44100.0))
    {
        std::printf ("player CPU share: skipped, could not write a music file\n");
        return;
    }

    // The player's state and its single-instance socket live in a fresh folder of their own.
    const auto home = folder.getChildFile ("home");
    const auto config = folder.getChildFile ("config");
    const auto runtime = folder.getChildFile ("runtime");

    for (auto& f : { home, config, runtime })
        f.createDirectory();

    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

    // At scale 1.0, as the goals are set, whatever the display: the fitted default on a smaller
    // display would paint every picture through a scaling transform.
    const auto settings = config.getChildFile ("Ovrin Music Player").getChildFile ("Ovrin Music Player.settings");
    settings.getParentDirectory().createDirectory();
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\"1.0\"/>\n</PROPERTIES>\n");
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    std::unique_ptr<Child> jack;

    if (run ({ "jack_wait", "-c" }) != "running")
    {
        jack = std::make_unique<Child> (juce::StringArray { "/usr/bin/jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256" },
                                        std::vector<std::pair<juce::String, juce::String>> {},
                                        folder.getChildFile ("jackd.log"));

        if (! run ({ "jack_wait", "-w", "-t", "15" }).contains ("available"))
        {
            std::printf ("player CPU share: skipped, the JACK dummy server did not start\n");
            return;
        }
    }

    Child player ({ program.getFullPathName(), music.getFullPathName() },
                  { { "HOME", home.getFullPathName() },
                    { "XDG_CONFIG_HOME", config.getFullPathName() },
                    { "XDG_RUNTIME_DIR", runtime.getFullPathName() },
                    { "JACK_NO_START_SERVER", "1" } },
                  folder.getChildFile ("player.log"));

    if (! player.started())
    {
        std::printf ("player CPU share: skipped, the player did not start\n");
        return;
    }

    juce::String window;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (window.isEmpty() && player.isRunning() && juce::Time::getMillisecondCounter() < deadline)
    {
        window = run ({ "xdotool", "search", "--all", "--pid", juce::String (player.getPid()), "--name", "Ovrin Music Player" }).upToFirstOccurrenceOf ("\n", false, false);

        if (window.isEmpty())
            juce::Thread::sleep (200);
    }

    if (window.isEmpty())
    {
        std::printf ("player CPU share: skipped, no player window appeared\n");
        return;
    }

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        if (display->verticalFrequencyHz.has_value() && *display->verticalFrequencyHz > 0.0)
            std::printf ("display refresh: %.2f Hz\n", *display->verticalFrequencyHz);
        else
            std::printf ("display refresh: none reported, so the framework refreshes windows at 100 Hz\n");
    }

    std::printf ("player window %s: %s\n", window.toRawUTF8(), run ({ "xdotool", "getwindowgeometry", window }).fromFirstOccurrenceOf ("Geometry:", false, false).trim().toRawUTF8());

    // Let the queued file load and the first paints and analysis pass.
    juce::Thread::sleep (5000);
    const auto playing = cpuShare (player.getPid(), measureSeconds);
    std::printf ("player CPU share while playing: %.2f %% of one core over %.0f s\n", playing, measureSeconds);
    const auto playingResident = residentOf (player.getPid());

    run ({ "xdotool", "windowfocus", window });
    run ({ "xdotool", "key", "--window", window, "space" });
    // Past the fade and the closing of the silent device 10 s later: the steady paused state.
    juce::Thread::sleep (12000);
    const auto paused = cpuShare (player.getPid(), measureSeconds);
    std::printf ("player CPU share while paused:  %.2f %% of one core over %.0f s\n", paused, measureSeconds);
    const auto pausedResident = residentOf (player.getPid());
    printResident ("playing:", playingResident);
    printResident ("paused, its device closed:", pausedResident);
    std::printf ("playing holds %.1f MiB more than paused, %.1f MiB of it anonymous\n", playingResident.total - pausedResident.total, playingResident.anon - pausedResident.anon);
    printServerClient (folder);

    if (! player.isRunning())
        std::printf ("(the player ended during the measurement)\n");

    player.stop();

    Child bare ({ self.getFullPathName(), "--bare-window" }, {}, folder.getChildFile ("bare.log"));
    juce::String bareWindow;
    const auto bareDeadline = juce::Time::getMillisecondCounter() + 30000;

    while (bareWindow.isEmpty() && bare.isRunning() && juce::Time::getMillisecondCounter() < bareDeadline)
    {
        bareWindow = run ({ "xdotool", "search", "--all", "--pid", juce::String (bare.getPid()), "--name", "Bare window" });

        if (bareWindow.isEmpty())
            juce::Thread::sleep (200);
    }

    if (bareWindow.isNotEmpty())
    {
        juce::Thread::sleep (3000);
        std::printf ("a bare framework window of the same size: %.2f %% of one core over %.0f s\n", cpuShare (bare.getPid(), measureSeconds), measureSeconds);
    }
    else
    {
        std::printf ("a bare framework window: skipped, it did not appear\n");
    }

    // The same player restoring a playlist of 50,000 tracks, every one of them in the cache.
    constexpr int libraryTracks = 50000;
    const auto data = config.getChildFile ("Ovrin Music Player");
    data.createDirectory();
    const auto paths = makeMeasuredLibrary (folder.getChildFile ("library"), data.getChildFile ("analysis.cache"), libraryTracks);

    if (paths.size() != libraryTracks || ! data.getChildFile ("playlist.txt").replaceWithText (paths.joinIntoString ("\n") + "\n", false, false, "\n"))
    {
        std::printf ("resident with a large playlist: skipped, could not write the library\n");
    }
    else
    {
        Child big ({ program.getFullPathName() },
                   { { "HOME", home.getFullPathName() },
                     { "XDG_CONFIG_HOME", config.getFullPathName() },
                     { "XDG_RUNTIME_DIR", runtime.getFullPathName() },
                     { "JACK_NO_START_SERVER", "1" } },
                   folder.getChildFile ("big.log"));
        juce::String bigWindow;
        const auto bigDeadline = juce::Time::getMillisecondCounter() + 60000;

        while (bigWindow.isEmpty() && big.isRunning() && juce::Time::getMillisecondCounter() < bigDeadline)
        {
            bigWindow = run ({ "xdotool", "search", "--all", "--pid", juce::String (big.getPid()), "--name", "Ovrin Music Player" }).upToFirstOccurrenceOf ("\n", false, false);

            if (bigWindow.isEmpty())
                juce::Thread::sleep (200);
        }

        if (bigWindow.isEmpty())
        {
            std::printf ("resident with a large playlist: skipped, no player window appeared\n");
        }
        else
        {
            double took = 0.0;
            const auto cued = settledResident (big.getPid(), 300.0, took);
            std::printf ("%d tracks restored, all measured in the cache; resident settled after %.0f s\n", libraryTracks, took);
            printResident ("with them, cued:", cued);

            run ({ "xdotool", "windowfocus", bigWindow });
            run ({ "xdotool", "key", "--window", bigWindow, "space" });
            juce::Thread::sleep (5000);
            printResident ("with them, playing:", residentOf (big.getPid()));
        }
    }

    std::printf ("goals: paused <= 0.5 %%, playing at scale 1.0 <= 4 %%; playing <= 20 MiB above paused; <= 250 MiB with %d tracks (RSS less the server's shared memory)\n", libraryTracks);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    if (argc > 1 && juce::String (argv[1]) == "--bare-window")
        return showBareWindow();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-faceplate-bench", {});
    folder.createDirectory();

    paintFigures (folder);
    cpuFigures (folder, argc, argv);

    folder.deleteRecursively();
    return 0;
}
