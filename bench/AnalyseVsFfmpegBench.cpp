// The analysis command against ffmpeg's loudness filter: 10 minutes of 44.1 kHz stereo music as WAV,
// FLAC, MP3, Ogg Vorbis and Opus, both programs pinned to the same core, best of several runs.
// Also the decoders alone: our reader read through to the end, ffmpeg with no filter, and mpg123's
// own decoder for MP3 when it is installed. The files are made once and kept in the temporary folder.
//
//   ovrin-bench-analyse-vs-ffmpeg [--cpu N] [--runs N] [--fresh] [--command PATH]
//
// --command measures another build of the analysis command in place of this build's, e.g. an older one.

#include "BenchSupport.h"
#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// posix_spawnp takes the child's environment as an argument, and runProgram passes this one on, so
// the programs see the same variables as the benchmark itself.
extern char** environ;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double seconds = 600.0;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Several voices over a changing chord sequence: a bass line, a pad of three detuned partials, a
// plucked lead with vibrato, a kick and a hi-hat of filtered noise at 124 BPM, and a slow swell;
// the two channels differ in the pad's balance and the noise.
bool writeMusic (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto writer = ovrinbench::createWriter (wav, file, sampleRate);

    if (writer == nullptr)
        return false;

    // At 124 BPM a beat lasts 0.484 s. The root changes every four beats (1.935 s) and the lead
    // every half beat (0.242 s). At t = 5 s the root index is 2 (130.81 Hz), and the lead index is
    // 20 % 8 = 4 (493.88 Hz).
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double roots[] = { 110.0, 87.31, 130.81, 98.0 }; // A, F, C, G
    const double lead[] = { 440.0, 523.25, 659.26, 587.33, 493.88, 392.0, 440.0, 349.23 };
    const double beat = 60.0 / 124.0;
    // The fixed seed gives the same noise whenever the file is made again, so figures from
    // different runs stay comparable.
    juce::Random random (11);
    juce::AudioBuffer<float> block (2, 44100);
    const auto total = (juce::int64) (seconds * sampleRate);
    // Kept outside the block loop so that the noise filter carries on from one block to the next
    // without a jump.
    double hatState = 0.0;

    for (juce::int64 start = 0; start < total; start += block.getNumSamples())
    {
        // Limits the last block to what is left. Here 600 s is exactly 600 blocks of 44100 frames,
        // so it takes effect only when the length is changed to a fraction of a second.
        const auto n = (int) std::min<juce::int64> (block.getNumSamples(), total - start);

        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (start + i) / sampleRate;
            const double root = roots[(int) (t / (4.0 * beat)) % 4];
            const double inBeat = std::fmod (t, beat);
            const double inHalf = std::fmod (t, beat * 0.5);
            const double swell = 0.55 + 0.45 * std::sin (twoPi * t / 47.0);

            const double bass = 0.22 * std::sin (twoPi * root * t) * (0.6 + 0.4 * std::exp (-inBeat * 6.0));
            const double pad = 0.06 * (std::sin (twoPi * root * 2.0 * t) + std::sin (twoPi * root * 2.5198 * 1.002 * t) + std::sin (twoPi * root * 2.9966 * 0.998 * t));
            const double note = lead[(int) (t / (beat * 0.5)) % 8];
            const double vibrato = 1.0 + 0.003 * std::sin (twoPi * 5.5 * t);
            const double pluck = 0.12 * std::exp (-inHalf * 5.0) * (std::sin (twoPi * note * vibrato * t) + 0.3 * std::sin (twoPi * note * 2.0 * vibrato * t));
            // The sine runs on the time within the beat, not on t, so each kick starts at phase
            // zero. The frequency factor falls from 130 towards 50 Hz while the level decays.
            const double kick = 0.35 * std::exp (-inBeat * 25.0) * std::sin (twoPi * (50.0 + 80.0 * std::exp (-inBeat * 40.0)) * inBeat);

            const double white = random.nextDouble() * 2.0 - 1.0;
            const double bright = white - hatState; // a first-order high-pass of the noise
            hatState = white;
            const double hat = 0.05 * std::exp (-inHalf * 40.0) * bright;
            const double air = 0.01 * (random.nextDouble() * 2.0 - 1.0);

            // The air noise is added on the left and subtracted on the right, so it cancels in a
            // mono sum. The pad is louder on the left by 1.2 to 0.8.
            block.setSample (0, i, (float) (swell * (bass + 1.2 * pad + pluck + kick + hat + air)));
            block.setSample (1, i, (float) (swell * (bass + 0.8 * pad + 0.9 * pluck + kick + 0.7 * hat - air)));
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return false;
    }

    // The writer is destroyed on return, which completes the WAV header and closes the file before
    // the caller renames it.
    return true;
}

// The outcome of one timed run. It starts as failed with zero times, so every early return reports
// a failure without further work.
struct Run
{
    bool ok = false;
    double wall = 0.0, cpu = 0.0;
};

// Starts a program with its output to /dev/null or to a file, waits for it and reports its wall
// and processor time; ChildProcess would have us read its output through a pipe as it runs.
Run runProgram (const std::vector<std::string>& arguments, const char* outputPath = "/dev/null")
{
    // The pointers refer to the strings in arguments, which stay alive until the function returns.
    // The const_cast only satisfies the signature, as posix_spawnp does not change the strings.
    std::vector<char*> argv;

    for (auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // With an empty standard input a program such as ffmpeg, which listens for key presses, cannot
    // take input from the terminal or wait for it.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating means that a log used for several runs holds the last run's output only.
    posix_spawn_file_actions_addopen (&actions, 1, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so standard error must be duplicated after
    // descriptor 1 was opened. The other way round it would go to the benchmark's own output, and
    // ffmpeg's loudness summary, which is written there, would be lost.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    Run run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    // posix_spawnp returns an error number, not -1. A program that cannot be started may also show
    // up only as a child with exit status 127; the status check below counts that as a failure
    // too.
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);

    if (! spawned)
        return run;

    int status = 0;
    rusage usage {};

    // wait4 gives the resource usage of this one child, where getrusage would add up all children
    // waited for so far.
    if (wait4 (pid, &status, 0, &usage) != pid)
        return run;

    run.wall = secondsSince (start);
    // User and system time, each in whole seconds plus microseconds: 3 s and 250000 us of user
    // time with 0 s and 40000 us of system time make 3.29 s.
    run.cpu = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6 + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1.0e-6;
    // A child ended by a signal has no exit status, so WIFEXITED has to be checked first.
    run.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    return run;
}

// Asks the shell, whose "command -v" exits with zero only when it finds the name. The name goes
// into the shell line unquoted, so it has to be a plain word, as the constants passed here are.
bool haveProgram (const std::string& name)
{
    return runProgram ({ "sh", "-c", "command -v " + name }).ok;
}

// Puts taskset in front of the command. It sets the core and then replaces itself with the
// program, so the process waited for and its processor time are the program's own, plus taskset's
// short start.
std::vector<std::string> pinned (int cpu, std::vector<std::string> command)
{
    command.insert (command.begin(), { "taskset", "-c", std::to_string (cpu) });
    return command;
}

// The shortest wall and processor times of several runs, each on its own; zeros when any fails.
struct Timing
{
    double wall = 0.0, cpu = 0.0;
};

// Calls f the given number of times and keeps the two minima separately, so the best wall time and
// the best processor time may come from different runs. Wall times of 2.1, 1.9 and 2.0 s give 1.9.
template <typename Function>
Timing bestOf (int runs, Function&& f)
{
    Timing best;

    for (int i = 0; i < runs; ++i)
    {
        const Run r = f();

        // One failed run discards the earlier ones too. The zero times are later printed as a
        // dash.
        if (! r.ok)
            return {};

        // The first run has to replace the initial zeros, because a minimum taken against them
        // would stay zero.
        best.wall = i == 0 ? r.wall : std::min (best.wall, r.wall);
        best.cpu = i == 0 ? r.cpu : std::min (best.cpu, r.cpu);
    }

    return best;
}

// Processor time of the calling thread only, which is enough for ourDecode as it reads on this
// thread. Only the difference between two calls has a meaning.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

// The reader the pass opens, read to the end in the pass's blocks, in this process on the same core.
Run ourDecode (juce::AudioFormatManager& formats, const juce::File& file)
{
    // As the pass reads: some decoders slow down a great deal on denormal numbers.
    juce::ScopedNoDenormals noDenormals;
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = threadCpuSeconds();
    // Opening the file lies inside the timed span, just as the ffmpeg figures include opening it.
    auto reader = ovrinplayer::openAudioReader (formats, file, true);

    if (reader == nullptr)
        return run;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, 65536);

    // The last read is cut to the frames that are left. The WAV file has 26460000 frames, so 403
    // full blocks are followed by one of 48992. A failed read returns the run as not ok.
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 65536)
        if (! reader->read (&buffer, 0, (int) std::min<juce::int64> (65536, reader->lengthInSamples - pos), pos, true, true))
            return run;

    run.wall = secondsSince (start);
    run.cpu = threadCpuSeconds() - cpuStart;
    run.ok = true;
    return run;
}

// The text between the last "after" and the next "before", trimmed: from "lufs":-14.2,"peak" it
// takes -14.2. When a marker is not found, JUCE leaves the text uncut on that side.
juce::String between (const juce::String& text, const char* after, const char* before)
{
    return text.fromLastOccurrenceOf (after, false, false).upToFirstOccurrenceOf (before, false, false).trim();
}

// Binds the calling thread, which is what process id 0 means here. Threads and children started
// later inherit the core. False when the system refuses it, for example for a core that does not
// exist.
bool pinSelf (int cpu)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((size_t) cpu, &set);
    return sched_setaffinity (0, sizeof (set), &set) == 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Cores are numbered from zero, so this is the last one: 7 on a machine with 8.
    int cpu = juce::SystemStats::getNumCpus() - 1;
    int runs = 3;
    bool fresh = false;
    auto analyseCommand = juce::File (OVRIN_ANALYSE_PATH);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        // An option that needs a value but comes last fails this test and ends in the usage
        // message.
        if (arg == "--cpu" && i + 1 < argc)
            cpu = juce::String (argv[++i]).getIntValue();
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--command" && i + 1 < argc)
            analyseCommand = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--fresh")
            fresh = true;
        else
        {
            std::printf ("usage: %s [--cpu N] [--runs N] [--fresh] [--command PATH]\n", argv[0]);
            return 2;
        }
    }

    // ourDecode runs in this process, so the benchmark itself must sit on the same core as the
    // programs it starts through taskset.
    if (! pinSelf (cpu))
    {
        std::printf ("cannot run on CPU %d\n", cpu);
        return 1;
    }

    const auto analyse = analyseCommand;

    if (! analyse.existsAsFile())
    {
        std::printf ("no analysis command at %s\n", analyse.getFullPathName().toRawUTF8());
        return 1;
    }

    // A missing tool ends the benchmark as skipped, with exit status 0, unlike a missing analysis
    // command above.
    for (auto* program : { "taskset", "ffmpeg" })
    {
        if (! haveProgram (program))
        {
            std::printf ("skipped: %s is not installed\n", program);
            return 0;
        }
    }

    // The fixed folder name is what lets a later run find the files again.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ovrin-bench-analyse-vs-ffmpeg-1");

    if (fresh)
        folder.deleteRecursively();

    if (! folder.createDirectory())
    {
        std::printf ("cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    const auto wav = folder.getChildFile ("music.wav");
    const auto wavPath = wav.getFullPathName().toStdString();

    // A file is complete only once its maker finished: each is made under a part name and renamed.
    auto make = [&] (const char* name, const std::function<bool (const std::string&)>& maker) {
        const auto target = folder.getChildFile (name);

        // An existing file is taken as it is, without a check of its content. After a change to
        // writeMusic or to an encoder's options, --fresh is needed to make it anew.
        if (target.existsAsFile())
            return true;

        const auto part = folder.getChildFile (juce::String (name) + ".part");
        // Removes what an interrupted run may have left.
        part.deleteFile();
        std::printf ("making %s ...\n", name);
        std::fflush (stdout);
        return maker (part.getFullPathName().toStdString()) && part.moveFileTo (target);
    };

    // The WAV file comes first because it is the input of every encoder below.
    if (! make ("music.wav", [] (const std::string& path) { return writeMusic (juce::File (path)); }))
    {
        std::printf ("cannot write the WAV file\n");
        return 1;
    }

    struct Format
    {
        const char* label;
        const char* name;
        const char* encoder;
        std::vector<std::string> command; // with IN and OUT standing for the paths
    };

    // An empty command marks the file that is already made, so the WAV row needs no encoder.
    const std::vector<Format> formats {
        { "WAV", "music.wav", "", {} },
        { "FLAC -5", "music.flac", "flac", { "flac", "-s", "-f", "-5", "-o", "OUT", "IN" } },
        { "MP3 -V2", "music.mp3", "lame", { "lame", "--quiet", "-V", "2", "IN", "OUT" } },
        { "Vorbis q5", "music.ogg", "oggenc", { "oggenc", "-Q", "-q", "5", "-o", "OUT", "IN" } },
        { "Opus 128k", "music.opus", "opusenc", { "opusenc", "--quiet", "--bitrate", "128", "IN", "OUT" } },
    };

    const auto haveMpg123 = haveProgram ("mpg123");
    // One log shared by all the measured commands. Each run overwrites it, so a figure must be
    // read before the next command that writes there.
    const auto log = folder.getChildFile ("output.txt").getFullPathName().toStdString();

    juce::AudioFormatManager manager;
    ovrinplayer::registerAudioFormats (manager);

    struct Row
    {
        const char* label = "";
        Timing ours, ffmpeg, ourDecode, ffmpegDecode, mpg123;
        juce::String ourLufs, ffmpegLufs;
    };

    std::vector<Row> rows;

    for (auto& f : formats)
    {
        if (f.command.empty() == false)
        {
            if (! haveProgram (f.encoder))
            {
                std::printf ("%s skipped: no %s\n", f.label, f.encoder);
                continue;
            }

            const auto made = make (f.name, [&] (const std::string& out) {
                // Works on a copy because the table is constant. An argument is replaced only when
                // it is IN or OUT as a whole: the FLAC command ends with the .part path after -o
                // and then the path of music.wav.
                auto command = f.command;

                for (auto& a : command)
                    a = a == "IN" ? wavPath : a == "OUT" ? out
                                                         : a;

                return runProgram (command).ok;
            });

            if (! made)
            {
                std::printf ("%s skipped: the encoder failed\n", f.label);
                continue;
            }
        }

        const auto path = folder.getChildFile (f.name).getFullPathName().toStdString();
        Row row;
        row.label = f.label;

        row.ours = bestOf (runs, [&] {
            return runProgram (pinned (cpu, { analyse.getFullPathName().toStdString(), "--jobs", "1", path }), log.c_str());
        });
        // The log now holds the last of the runs. The loudness does not depend on timing, so any
        // run would do.
        row.ourLufs = between (juce::File (log).loadFileAsString(), "\"lufs\":", ",");

        row.ffmpeg = bestOf (runs, [&] {
            // Placed before -i, the thread limit applies to the decoder. The null format discards
            // the output, so nothing is encoded or written.
            return runProgram (pinned (cpu, { "ffmpeg", "-threads", "1", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-" }), log.c_str());
        });
        // Cuts to the closing summary first, because the filter's progress lines also contain
        // "I:". From "I: -14.0 LUFS" the result is -14.0.
        row.ffmpegLufs = between (juce::File (log).loadFileAsString().fromLastOccurrenceOf ("Integrated loudness:", false, false), "I:", "LUFS");

        // Needs no taskset, as main has bound this thread to the core already.
        row.ourDecode = bestOf (runs, [&] { return ourDecode (manager, juce::File (path)); });

        row.ffmpegDecode = bestOf (runs, [&] {
            return runProgram (pinned (cpu, { "ffmpeg", "-threads", "1", "-nostats", "-i", path, "-f", "null", "-" }));
        });

        // The conversion to std::string compares the text; two char pointers would compare
        // addresses. Rows other than MP3 keep zero times for mpg123 and show a dash.
        if (haveMpg123 && std::string (f.encoder) == "lame")
            row.mpg123 = bestOf (runs, [&] {
                return runProgram (pinned (cpu, { "mpg123", "-q", "-t", path }));
            });

        rows.push_back (row);
    }

    auto figure = [] (double t) { return t > 0.0 ? juce::String (t, 2) : juce::String ("-"); };
    // The second time divided by the first: 2.00 s for ours and 5.00 s for ffmpeg print as 2.50x.
    // Without both times there is no ratio, which also avoids a division by zero.
    auto ratio = [] (double a, double b) { return a > 0.0 && b > 0.0 ? juce::String (b / a, 2) + "x" : juce::String ("-"); };

    // Prints the same rows twice, first with wall times and then with processor times.
    for (const auto useCpu : { false, true })
    {
        auto pick = [useCpu] (const Timing& t) { return useCpu ? t.cpu : t.wall; };

        std::printf ("\n10 min of 44.1 kHz stereo music, CPU %d, best of %d, %s seconds; ours: %s\n\n", cpu, runs, useCpu ? "processor" : "wall", analyse.getFullPathName().toRawUTF8());
        std::printf ("%-10s | %8s %8s %7s | %10s %10s %7s %8s | %s\n", "format", "ours", "ffmpeg", "speed", "our decode", "ff decode", "speed", "mpg123", "LUFS ours / ffmpeg");

        for (auto& r : rows)
            std::printf ("%-10s | %8s %8s %7s | %10s %10s %7s %8s | %s / %s\n",
                         r.label,
                         figure (pick (r.ours)).toRawUTF8(),
                         figure (pick (r.ffmpeg)).toRawUTF8(),
                         ratio (pick (r.ours), pick (r.ffmpeg)).toRawUTF8(),
                         figure (pick (r.ourDecode)).toRawUTF8(),
                         figure (pick (r.ffmpegDecode)).toRawUTF8(),
                         ratio (pick (r.ourDecode), pick (r.ffmpegDecode)).toRawUTF8(),
                         figure (pick (r.mpg123)).toRawUTF8(),
                         r.ourLufs.toRawUTF8(),
                         r.ffmpegLufs.toRawUTF8());
    }

    std::printf ("\nours: ovrin-analyse --jobs 1; ffmpeg: -threads 1 -af ebur128 -f null; both under taskset, start-up included.\n"
                 "our decode: openAudioReader and 65536-frame reads in this process; ff decode: ffmpeg -threads 1 -f null;\n"
                 "mpg123: mpg123 -t (decode, no output). speed: how many times faster ours is (above 1: ours is faster).\n"
                 "Processor time is user and system time, steadier than wall time on a busy machine.\n");
    return 0;
}
