// Measurement pass speed: 10 minutes of 44.1 kHz stereo music as WAV, FLAC and MP3. For each, the
// decode alone (the pass's reader and blocks), the whole pass and ffmpeg's loudness filter, on
// one core, best of three. Prints figures only.

#include "BenchSupport.h"
#include "dsp/LoudnessMeter.h"
#include "MeasurementPass.h"
#include "TempoKeyDetector.h"
#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sched.h>

using namespace ovrinplayer;

namespace
{
// The length is used twice, for the music written and as the numerator of the printed speeds, so
// the two agree when it is changed.
constexpr double sampleRate = 44100.0;
constexpr double seconds = 600.0;
constexpr int runs = 3;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Gives the pass the same answers in every run: no exit requested, no priority pending, and any
// track counted as a priority one. The format manager is filled once in the constructor, and the
// decode and consumer timings borrow it too, so all of them open files through the same set of
// formats.
class BenchHost : public MeasureHost
{
public:
    BenchHost() { registerAudioFormats (formats); }

    juce::AudioFormatManager& getFormatManager() override { return formats; }
    bool exitRequested() const override { return false; }
    bool isPriorityPending() const override { return false; }
    bool isPriorityTrack (const std::weak_ptr<const void>&) override { return true; }

private:
    juce::AudioFormatManager formats;
};

// Chords that change every half second over a kick at 120 BPM, a little noise and a slow swell,
// with the right channel a little different from the left.
bool writeMusic (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto writer = ovrinbench::createWriter (wav, file, sampleRate);

    if (writer == nullptr)
        return false;

    const double twoPi = 2.0 * 3.14159265358979323846;
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 369.99, 293.66 };
    // The fixed seed makes the noise, and so the whole file, the same each time the benchmark is
    // started.
    juce::Random random (7);
    juce::AudioBuffer<float> block (2, 44100);
    // 600 s at 44100 Hz is 26460000 frames, which is 600 full blocks. The minimum in the loop
    // matters only when the length is not a whole number of seconds.
    const auto total = (juce::int64) (seconds * sampleRate);

    for (juce::int64 start = 0; start < total; start += block.getNumSamples())
    {
        const auto n = (int) std::min<juce::int64> (block.getNumSamples(), total - start);

        for (int i = 0; i < n; ++i)
        {
            // Time comes from the absolute frame position, not the place in the block, so the
            // waves run on without a jump at block edges.
            const double t = (double) (start + i) / sampleRate;
            // The index moves on twice a second and wraps after six notes, or 3 s: at t = 1.7 it
            // is 3, which picks 440.0.
            const double note = notes[(int) (t * 2.0) % 6];
            const double beat = std::fmod (t, 0.5);
            // Ranges from 0.4 to 1.0 over 30 s: 0.7 at the start, 1.0 at 7.5 s and 0.4 at 22.5 s.
            const double swell = 0.4 + 0.6 * (0.5 + 0.5 * std::sin (twoPi * t / 30.0));
            // The beat restarts at zero every 0.5 s, and the decay is down to about 5% after 0.1
            // s, so each kick has died away before the next.
            const double kick = std::exp (-beat * 30.0) * std::sin (twoPi * 60.0 * beat);
            const double tone = 0.25 * std::sin (twoPi * note * t) + 0.1 * std::sin (twoPi * note * 2.0 * t)
                                + 0.05 * std::sin (twoPi * note * 1.5 * t);
            const double noise = 0.02 * (random.nextFloat() * 2.0f - 1.0f);

            // The parts add up to at most 0.4 + 0.3 + 0.02 = 0.72 before the swell, which never
            // exceeds 1.0, so no sample clips. The noise has opposite signs in the two channels
            // and therefore cancels in their mono sum.
            block.setSample (0, i, (float) (swell * (tone + 0.3 * kick + noise)));
            block.setSample (1, i, (float) (swell * (0.8 * tone + 0.3 * kick - noise)));
        }

        writer->writeFromAudioSampleBuffer (block, 0, n);
    }

    return true;
}

// Runs a program to its end and reports whether it exited with code 0. When it starts, the output
// is handed over even if it then fails; when it cannot start, the caller's string is left alone.
bool run (const juce::StringArray& command, juce::String* output = nullptr)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Reading comes before waiting: a program that fills the pipe would block until someone reads
    // it. The ten minute limit below therefore starts only once the output has ended.
    auto text = process.readAllProcessOutput();

    if (output != nullptr)
        *output = text;

    return process.waitForProcessToFinish (600000) && process.getExitCode() == 0;
}

bool haveProgram (const juce::String& name)
{
    // The lookup needs a shell because "command" is built into it. The name is pasted in unquoted,
    // so it must be a single plain word.
    return run ({ "sh", "-c", "command -v " + name });
}

// The reader the pass opens, read in the pass's blocks into a buffer of all its channels.
double decodeOnly (juce::AudioFormatManager& formats, const juce::File& file)
{
    // The clock starts before the file is opened, so opening is part of the decode figure. A file
    // that does not open gives 0.0, which bestOf takes as failure.
    const auto start = std::chrono::steady_clock::now();
    auto reader = openAudioReader (formats, file, true);

    if (reader == nullptr)
        return 0.0;

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, 65536);

    // The last read is cut to what remains: 26460000 frames make 403 full blocks and one of 48992.
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 65536)
        reader->read (&buffer, 0, (int) std::min<juce::int64> (65536, reader->lengthInSamples - pos), pos, true, true);

    return secondsSince (start);
}

struct Shares
{
    double meter = 0.0, detector = 0.0;
};

// The two consumers of the pass on their own, each timed around its calls only, fed as the pass
// feeds them: the block folded to stereo, and its mono sum.
Shares consumers (juce::AudioFormatManager& formats, const juce::File& file)
{
    // Both shares stay at zero when the file does not open or is not stereo, and main then prints
    // no line for them.
    Shares shares;
    auto reader = openAudioReader (formats, file, true);

    if (reader == nullptr || reader->numChannels != 2)
        return shares;

    juce::AudioBuffer<float> buffer (2, 65536);
    std::vector<float> mono (65536);
    LoudnessMeter meter;
    meter.prepare (reader->sampleRate);
    TempoKeyDetector detector;
    detector.prepare (reader->sampleRate);

    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += 65536)
    {
        const auto n = (int) std::min<juce::int64> (65536, reader->lengthInSamples - pos);
        // Reading and the mono fold happen outside both timers, so the shares hold no decoding
        // time.
        reader->read (&buffer, 0, n, pos, true, true);

        for (int i = 0; i < n; ++i)
            mono[(size_t) i] = 0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i));

        auto start = std::chrono::steady_clock::now();
        meter.process (buffer.getReadPointer (0), buffer.getReadPointer (1), n);
        shares.meter += secondsSince (start);

        start = std::chrono::steady_clock::now();
        detector.process (mono.data(), n);
        shares.detector += secondsSince (start);
    }

    // Asking for the tempo and key is timed as well, so any work done at that point counts towards
    // the detector.
    const auto start = std::chrono::steady_clock::now();
    juce::ignoreUnused (detector.tempo(), detector.key());
    shares.detector += secondsSince (start);
    return shares;
}

double wholePass (BenchHost& host, const juce::File& file, AnalysisResult& result, MeasureOutcome& outcome)
{
    const auto start = std::chrono::steady_clock::now();
    // The local owner keeps the track alive for the whole call. The result is cleared first so
    // that nothing from an earlier run can show through.
    auto track = std::make_shared<int> (0);
    result = {};
    outcome = measure (host, file, track, result);
    return secondsSince (start);
}

// Returns the time of the whole ffmpeg process, or 0.0 if it fails, in which case the loudness
// text keeps its earlier value.
double ffmpegLoudness (const juce::File& file, juce::String& loudness)
{
    const auto start = std::chrono::steady_clock::now();
    juce::String output;

    if (! run ({ "ffmpeg", "-threads", "1", "-nostats", "-hide_banner", "-nostdin", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" }, &output))
        return 0.0;

    const auto elapsed = secondsSince (start);
    // ffmpeg logs to standard error, which run collects along with standard output. The last
    // "Integrated loudness:" is the one in the closing summary; from "I: -14.3 LUFS" after it,
    // "-14.3" is kept.
    loudness = output.fromLastOccurrenceOf ("Integrated loudness:", false, false).fromFirstOccurrenceOf ("I:", false, false).upToFirstOccurrenceOf ("LUFS", false, false).trim();
    return elapsed;
}

template <typename Function>
double bestOf (Function&& f)
{
    double best = 0.0;

    for (int i = 0; i < runs; ++i)
    {
        const auto t = f();

        if (t <= 0.0)
            return 0.0;

        best = i == 0 ? t : std::min (best, t);
    }

    return best;
}

// Keeps this process and the programs it starts on the core it is running on, so that every
// figure is a one-core figure.
int pinToOneCore()
{
    // Returns the core number, or -1 if it cannot be found or set; the benchmark then goes on
    // unpinned.
    const auto cpu = sched_getcpu();

    if (cpu < 0)
        return -1;

    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((size_t) cpu, &set);
    // Process id 0 means the calling thread. Threads and child processes created later inherit the
    // mask, so this has to run before anything else is started.
    return sched_setaffinity (0, sizeof (set), &set) == 0 ? cpu : -1;
}
} // namespace

int main()
{
    const auto cpu = pinToOneCore();
    std::printf ("Measurement pass, 10 min of 44.1 kHz stereo music, %s, best of %d\n",
                 cpu >= 0 ? ("pinned to CPU " + juce::String (cpu)).toRawUTF8() : "not pinned",
                 runs);

    // A name not yet in use keeps the recursive delete at the end from touching a folder that was
    // already there.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-bench-measure", "");

    if (! folder.createDirectory())
    {
        std::printf ("cannot create a temporary folder\n");
        return 1;
    }

    struct Format
    {
        const char* label;
        juce::File file;
    };

    std::vector<Format> files;
    const auto wav = folder.getChildFile ("music.wav");

    if (! writeMusic (wav))
    {
        std::printf ("cannot write the WAV file\n");
        folder.deleteRecursively();
        return 1;
    }

    files.push_back ({ "WAV 16-bit", wav });

    // The encoders are optional: a missing or failing one drops its format from the list and the
    // others are still measured.
    if (haveProgram ("flac"))
    {
        const auto flac = folder.getChildFile ("music.flac");

        if (run ({ "flac", "-s", "-f", "-o", flac.getFullPathName(), wav.getFullPathName() }))
            files.push_back ({ "FLAC", flac });
        else
            std::printf ("FLAC skipped: the encoder failed\n");
    }
    else
    {
        std::printf ("FLAC skipped: no flac encoder\n");
    }

    if (haveProgram ("lame"))
    {
        const auto mp3 = folder.getChildFile ("music.mp3");

        if (run ({ "lame", "--quiet", "-V", "2", wav.getFullPathName(), mp3.getFullPathName() }))
            files.push_back ({ "MP3 -V2", mp3 });
        else
            std::printf ("MP3 skipped: the encoder failed\n");
    }
    else
    {
        std::printf ("MP3 skipped: no lame encoder\n");
    }

    const auto haveFfmpeg = haveProgram ("ffmpeg");

    if (! haveFfmpeg)
        std::printf ("ffmpeg's figures skipped: no ffmpeg\n");

    std::printf ("\n%-11s %12s %12s %10s %12s   %s\n", "format", "decode", "pass", "cost", "ffmpeg", "results");

    BenchHost host;

    for (auto& f : files)
    {
        const auto decode = bestOf ([&] { return decodeOnly (host.getFormatManager(), f.file); });

        AnalysisResult result;
        // The result and outcome are overwritten by each run, so the row shows those of the last
        // run beside the best time.
        auto outcome = MeasureOutcome::failed;
        const auto pass = bestOf ([&] { return wholePass (host, f.file, result, outcome); });

        juce::String reference = "-";
        const auto ffmpeg = haveFfmpeg ? bestOf ([&] { return ffmpegLoudness (f.file, reference); }) : 0.0;

        // Speed is music length over time taken: 2 s for the 600 s file prints "300 x". A failed
        // figure of 0.0 prints "-" and is never divided by.
        auto speed = [] (double t) { return t > 0.0 ? juce::String (juce::roundToInt (seconds / t)) + " x" : juce::String ("-"); };

        // The cost is the extra time over decoding: a pass of 2.5 s against a decode of 2.0 s
        // prints 25.0%. The temporary strings live until the call ends, so their raw pointers stay
        // valid inside it.
        std::printf ("%-11s %12s %12s %9.1f%% %12s   %s, %.2f LUFS (ffmpeg %s), peak %.2f dB, %.1f BPM, key %d\n",
                     f.label,
                     speed (decode).toRawUTF8(),
                     speed (pass).toRawUTF8(),
                     decode > 0.0 ? (pass / decode - 1.0) * 100.0 : 0.0,
                     speed (ffmpeg).toRawUTF8(),
                     outcomeName (outcome),
                     (double) result.lufs,
                     reference.toRawUTF8(),
                     (double) result.peak,
                     (double) result.bpm,
                     result.key);

        // Measured in a single run, unlike the best-of figures above, and set against the best
        // decode time.
        const auto shares = consumers (host.getFormatManager(), f.file);

        if (shares.meter > 0.0 && shares.detector > 0.0)
            std::printf ("%-11s alone: loudness meter %s (%.1f%% of decoding), tempo and key detector %s (%.1f%% of decoding)\n",
                         "",
                         speed (shares.meter).toRawUTF8(),
                         decode > 0.0 ? shares.meter / decode * 100.0 : 0.0,
                         speed (shares.detector).toRawUTF8(),
                         decode > 0.0 ? shares.detector / decode * 100.0 : 0.0);
    }

    std::printf ("\ndecode: openAudioReader (exact) and 65536-frame reads; pass: measure; cost: pass over decode;\n"
                 "ffmpeg: -threads 1 with the ebur128 filter, process start included. Speeds in x real time.\n");

    folder.deleteRecursively();
    return 0;
}
