// Decode speed of every format the player opens, and the cost of exact MP3 frame counting
// against decoding the same file. Prints figures only.

#include "BenchSupport.h"
#include "decoding/AudioFormatSet.h"
#include "decoding/MpegScan.h"
#include "decoding/OpenAudioReader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

using namespace ovrinplayer;

namespace
{
// One rate for the synthesiser, both writers and the frame scan. The eighth-note step in render()
// divides it by 4, giving exactly 11025 frames.
constexpr double sampleRate = 44100.0;
// About 1.49 s at 44.1 kHz. The music is written and the readers are read in blocks of this size.
constexpr int blockFrames = 65536;

// The steady clock cannot be set back, so an adjustment of the system time during a run does not
// distort the result.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Deterministic stereo music: a chord bass, a melody of short notes, kick, snare, hi-hat and a
    noise floor, so that every encoder has tonal and noisy content to work on.
*/
class MusicSource
{
public:
    // Overwrites the first two channels of the block, which must exist. The frame counter, phases
    // and random generators carry over between calls, so consecutive blocks join without a seam
    // and the block size does not change the music.
    void render (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++frame)
        {
            auto t = (double) frame / sampleRate;
            // Frame 11025 gives step 1 and t = 0.25, so stepTime starts again at 0 with each step.
            auto step = frame / (juce::int64) (sampleRate / 4.0); // eighth notes at 120 bpm
            auto stepTime = t - (double) step * 0.25;
            auto beatTime = std::fmod (t, 0.5);
            // Beats count 0 to 3 and last half a second: t = 1.3 gives 2.
            auto beat = (int) (t * 2.0) % 4;

            // Draws one note per step. Because melodyStep starts at -1, the very first frame draws
            // one too.
            if (step != melodyStep)
            {
                melodyStep = step;
                // The chord changes every 16 steps, or 4 s. In step 20 the root is 174.61; with
                // the ratio 1.2599 the note is 174.61 * 1.2599 * 2, about 440 Hz.
                melodyNote = chordRoots[(step / 16) % 4] * scale[notes.nextInt (5)] * 2.0;
            }

            auto bassFrequency = chordRoots[(step / 16) % 4] / 2.0;
            // Phases are accumulated in cycles rather than computed from t, so a change of
            // frequency bends the wave instead of making it jump. Wrapping at 1.0 is inaudible
            // because the overtones are whole multiples of the phase.
            bassPhase = std::fmod (bassPhase + bassFrequency / sampleRate, 1.0);
            melodyPhase = std::fmod (melodyPhase + melodyNote / sampleRate, 1.0);

            auto bass = 0.18 * (std::sin (twoPi * bassPhase) + 0.5 * std::sin (2.0 * twoPi * bassPhase) + 0.25 * std::sin (3.0 * twoPi * bassPhase));
            // The envelope falls from 1 to about 0.22 over a step (exp of -1.5), then jumps back
            // to 1 with the next note.
            auto melody = 0.2 * std::exp (-6.0 * stepTime) * (std::sin (twoPi * melodyPhase) + 0.3 * std::sin (2.0 * twoPi * melodyPhase) + 0.1 * std::sin (3.0 * twoPi * melodyPhase));
            // The sine's argument is the integral of a falling pitch: 50 + 100 * exp (-40 *
            // beatTime) Hz, so each kick starts at 150 Hz and settles towards 50 Hz.
            auto kick = 0.3 * std::exp (-30.0 * beatTime) * std::sin (twoPi * (50.0 * beatTime + 2.5 * (1.0 - std::exp (-40.0 * beatTime))));
            // Drawn on every frame, whether or not a snare sounds, since the noise floor below
            // uses the same value.
            auto noise = noiseSource.nextFloat() * 2.0f - 1.0f;
            // Sounds on beats 1 and 3 and is silent on 0 and 2.
            auto snare = (beat % 2 == 1) ? std::exp (-20.0 * beatTime) * (0.15 * noise + 0.08 * std::sin (twoPi * 180.0 * beatTime)) : 0.0;
            // The shift of 0.25 s puts the hits halfway between the beats, at t = 0.25, 0.75 and
            // so on.
            auto hat = 0.06 * std::exp (-60.0 * std::fmod (t + 0.25, 0.5)) * noiseSource.nextFloat();
            // Even steps weight the melody 0.7 left and 1.3 right, odd steps the other way round.
            auto pan = (step % 2 == 0) ? 0.3 : -0.3;

            auto centre = bass + kick + snare + 0.005 * noise;
            constexpr double gain = 0.75; // keeps the peaks of the sum below full scale
            // Bass, kick, snare and floor are equal in both channels; the melody and hi-hat are
            // weighted differently, so the encoders get a real stereo difference to code.
            block.setSample (0, i, (float) (gain * (centre + melody * (1.0 - pan) + hat * 0.6)));
            block.setSample (1, i, (float) (gain * (centre + melody * (1.0 + pan) + hat * 1.2)));
        }
    }

private:
    static constexpr double twoPi = juce::MathConstants<double>::twoPi;
    static constexpr double chordRoots[4] = { 220.0, 174.61, 261.63, 196.0 };
    static constexpr double scale[5] = { 1.0, 1.1225, 1.2599, 1.4983, 1.6818 };

    // Fixed seeds make the music the same on every run, so figures can be compared. With a
    // generator of its own, the melody does not depend on how many noise values are drawn.
    juce::Random notes { 42 }, noiseSource { 7 };
    juce::int64 frame = 0, melodyStep = -1;
    double melodyNote = 440.0, melodyPhase = 0.0, bassPhase = 0.0;
};

// Renders each block once and hands it to both writers, so the WAV and AIFF files hold the same
// music. Gives false when a writer cannot be made or a write fails.
bool writeMusic (const juce::File& wavFile, const juce::File& aiffFile, double minutes)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    auto wavWriter = ovrinbench::createWriter (wav, wavFile, sampleRate);
    auto aiffWriter = ovrinbench::createWriter (aiff, aiffFile, sampleRate);

    if (wavWriter == nullptr || aiffWriter == nullptr)
        return false;

    MusicSource music;
    juce::AudioBuffer<float> block (2, blockFrames);

    // Ten minutes are 26,460,000 frames: 403 full blocks and a last one of 48,992. After that one
    // the count goes below zero and the loop ends.
    for (auto left = (juce::int64) (minutes * 60.0 * sampleRate); left > 0; left -= blockFrames)
    {
        // Shrinks for the last block without reallocating. The old contents need not be kept or
        // cleared, as render() overwrites every sample.
        block.setSize (2, (int) juce::jmin ((juce::int64) blockFrames, left), false, false, true);
        music.render (block);

        if (! wavWriter->writeFromAudioSampleBuffer (block, 0, block.getNumSamples())
            || ! aiffWriter->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
            return false;
    }

    return true;
}

// Looks for a file of that name in the folders of PATH, split at colons. Whether the tool really
// runs shows only in runEncoders().
bool isOnPath (const juce::String& tool)
{
    for (auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File (folder).getChildFile (tool).existsAsFile())
            return true;

    return false;
}

/** Runs the encoders side by side; false with a message when one fails. */
bool runEncoders (const std::vector<juce::StringArray>& commands)
{
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;

    for (auto& command : commands)
    {
        // Every encoder is started before the first is waited for, which is what makes them run
        // side by side. Entry i belongs to commands[i], and the messages below rely on that order.
        processes.push_back (std::make_unique<juce::ChildProcess>());

        if (! processes.back()->start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            std::cerr << "could not start: " << command.joinIntoString (" ") << "\n";
            return false;
        }
    }

    auto ok = true;

    for (size_t i = 0; i < processes.size(); ++i)
    {
        // The output is read to its end before the wait: an encoder that filled its pipe with
        // nobody reading would block and never exit.
        auto output = processes[i]->readAllProcessOutput();

        // Waits without a time limit, and counts only exit code 0 as success. After a failure the
        // loop goes on, so the other encoders are still waited for and each failure is reported.
        if (processes[i]->waitForProcessToFinish (-1) && processes[i]->getExitCode() == 0)
            continue;

        std::cerr << "encoder failed: " << commands[i].joinIntoString (" ") << "\n"
                  << output << "\n";
        ok = false;
    }

    return ok;
}

// A length of 0 stands for a file that could not be opened; main() tests for it before dividing by
// the times.
struct DecodeTiming
{
    double openSeconds = 0.0, readSeconds = 0.0, audioSeconds = 0.0;
    juce::int64 length = 0;

    double totalSeconds() const { return openSeconds + readSeconds; }
};

/** Opens in exact mode and reads the whole file; the best of several runs by total time. */
DecodeTiming timeDecode (juce::AudioFormatManager& formats, const juce::File& file, int runs)
{
    DecodeTiming best;

    for (int run = 0; run < runs; ++run)
    {
        DecodeTiming timing;
        auto start = std::chrono::steady_clock::now();
        auto reader = openAudioReader (formats, file, true);
        timing.openSeconds = secondsSince (start);

        // Gives up with zeroed figures, even if an earlier run succeeded.
        if (reader == nullptr)
            return {};

        // Allocated between the two timings, so its cost falls in neither the open nor the read.
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, blockFrames);
        start = std::chrono::steady_clock::now();

        for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += blockFrames)
        {
            auto n = (int) juce::jmin ((juce::int64) blockFrames, reader->lengthInSamples - pos);
            reader->read (&buffer, 0, n, pos, true, true);
        }

        timing.readSeconds = secondsSince (start);
        timing.length = reader->lengthInSamples;
        // Uses the reader's own rate, because a decoder may deliver another rate than the 44.1 kHz
        // of the source.
        timing.audioSeconds = (double) reader->lengthInSamples / reader->sampleRate;

        // The first run is taken as it is, since the zeros in best could not be beaten. Totals of
        // 2.1, 1.9 and 2.0 s give the second run, and its open and read times stay together.
        if (run == 0 || timing.totalSeconds() < best.totalSeconds())
            best = timing;
    }

    return best;
}
} // namespace

int main (int argc, char* argv[])
{
    double minutes = 10.0;
    juce::File keepFolder;

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);

        // Text that is not a number reads as 0.0, so it fails the test and ends at the usage
        // message, as a zero or negative length does.
        if (arg == "--minutes" && i + 1 < argc && juce::String (argv[i + 1]).getDoubleValue() > 0.0)
            minutes = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--keep" && i + 1 < argc)
            keepFolder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[++i]));
        else
        {
            std::cerr << "usage: ovrin-bench-decode [--minutes M] [--keep DIR]\n";
            return 2;
        }
    }

    // Checked before anything is created, so a missing encoder leaves no files behind.
    for (auto tool : { "lame", "flac", "oggenc", "opusenc" })
    {
        if (! isOnPath (tool))
        {
            std::cerr << "ovrin-bench-decode: '" << tool << "' is not installed; it is needed to make the test files\n";
            return 1;
        }
    }

    auto keep = keepFolder != juce::File();
    // The temporary name is one that does not exist yet, so the deletion at the end can only hit
    // this run's own folder. A folder given with --keep may already exist.
    auto folder = keep ? keepFolder : juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-bench-decode", {}, false);

    if (! folder.createDirectory())
    {
        std::cerr << "ovrin-bench-decode: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Run on the spot as a lambda so that each early return still reaches the clean-up below, with
    // the readers and formats already destroyed.
    auto result = [&] {
        auto wav = folder.getChildFile ("music.wav");
        auto aiff = folder.getChildFile ("music.aiff");
        auto flac = folder.getChildFile ("music.flac");
        auto ogg = folder.getChildFile ("music.ogg");
        auto opus = folder.getChildFile ("music.opus");
        auto mp3 = folder.getChildFile ("music.mp3");

        std::printf ("Making %.1f minutes of 44.1 kHz stereo 16-bit music in %s\n", minutes, folder.getFullPathName().toRawUTF8());

        if (! writeMusic (wav, aiff, minutes))
        {
            std::cerr << "ovrin-bench-decode: cannot write the WAV and AIFF files\n";
            return 1;
        }

        auto in = wav.getFullPathName();

        if (! runEncoders ({ { "lame", "-b", "320", "--quiet", in, mp3.getFullPathName() },
                             { "flac", "-s", "-f", "-o", flac.getFullPathName(), in },
                             { "oggenc", "-Q", "-q", "5", "-o", ogg.getFullPathName(), in },
                             { "opusenc", "--quiet", "--bitrate", "128", in, opus.getFullPathName() } }))
            return 1;

        juce::AudioFormatManager formats;
        registerAudioFormats (formats);

        // Timed ahead of the table because the scan is compared with it; the table then reuses the
        // figures.
        auto mp3Timing = timeDecode (formats, mp3, 3);

        if (mp3Timing.length == 0)
        {
            std::cerr << "ovrin-bench-decode: cannot open " << mp3.getFullPathName() << "\n";
            return 1;
        }

        reader_detail::MpegScan scan;
        auto scanSeconds = 0.0;

        for (int run = 0; run < 5; ++run)
        {
            auto start = std::chrono::steady_clock::now();
            scan = reader_detail::scanMpegFrames (mp3, sampleRate, -1);
            auto seconds = secondsSince (start);
            // The first run sets the value, otherwise the initial 0.0 would always win the
            // minimum.
            scanSeconds = run == 0 ? seconds : juce::jmin (scanSeconds, seconds);
        }

        // Compares with the read time alone, without the open. A scan of 90 ms against a read of
        // 3000 ms gives 3.00 %.
        auto share = 100.0 * scanSeconds / mp3Timing.readSeconds;
        std::printf ("\nMP3 320 kbit/s CBR, frame scan against full decode\n");
        std::printf ("  decode (read only, best of 3): %9.1f ms\n", mp3Timing.readSeconds * 1000.0);
        std::printf ("  frame scan (best of 5):        %9.1f ms\n", scanSeconds * 1000.0);
        std::printf ("  frames: %lld (VBR/Info header frame: %s), reader length %lld samples\n",
                     (long long) scan.frames,
                     scan.vbrHeader ? "yes" : "no",
                     (long long) mp3Timing.length);
        std::printf ("  scan cost: %.2f %% of the decode, %s 5 %%\n", share, share < 5.0 ? "under" : "NOT under");

        std::printf ("\nDecode speed, one thread, exact open included, best of 3\n");
        // The "decode s" column is open plus read, and the speed divides by the same sum: 600 s of
        // audio in 2 s is 300 x.
        std::printf ("  %-12s %10s %9s %9s %12s\n", "format", "size MB", "open ms", "decode s", "x real time");

        const std::pair<const char*, juce::File> files[] = {
            { "WAV", wav },
            { "AIFF", aiff },
            { "FLAC", flac },
            { "Ogg Vorbis", ogg },
            { "Opus", opus },
            { "MP3", mp3 }
        };

        for (auto& [name, file] : files)
        {
            auto timing = file == mp3 ? mp3Timing : timeDecode (formats, file, 3);

            // A format that cannot be opened costs only its own row; the MP3 has already been
            // checked above.
            if (timing.length == 0)
                std::printf ("  %-12s cannot be opened\n", name);
            else
                std::printf ("  %-12s %10.1f %9.2f %9.3f %12.1f\n",
                             name,
                             (double) file.getSize() / (1024.0 * 1024.0),
                             timing.openSeconds * 1000.0,
                             timing.totalSeconds(),
                             timing.audioSeconds / timing.totalSeconds());
        }

        return 0;
    }();

    // Reached after success and failure alike; a folder named by the user is left in place.
    if (! keep)
        folder.deleteRecursively();

    return result;
}
