// MP3 decode speed of the player's reader, of the decoding library on its own and of the
// framework's decoder, on a 320 kbit/s CBR and a VBR file made with lame. Prints figures only.

#include "BenchSupport.h"
#include "FrameworkMp3Decoder.h"
#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

#include <mpg123.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
constexpr double sampleRate = 44100.0;
// At 44.1 kHz a block of 65536 frames lasts about 1.49 s. Both the reader loop and the library
// loop work in this size, so their figures differ by decoder and not by call size.
constexpr int blockFrames = 65536;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Chords, short notes and noise bursts, so that the encoder has tonal and noisy content alike.
juce::AudioBuffer<float> makeMusic (double seconds)
{
    const auto length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (11);
    const double roots[] = { 220.0, 174.61, 261.63, 196.0 };
    // The phases live outside the sample loop, so a chord change alters the step of each
    // oscillator but not its position, and the waveform has no jump at a bar line.
    double phases[3] = {};

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        // A bar lasts 2 s and the four roots repeat after 8 s: at t = 9 s, 4 % 4 gives 0, the
        // first root again.
        const auto bar = (int) (t / 2.0) % 4;
        const auto beat = std::fmod (t, 0.5);
        auto centre = 0.0;

        for (int n = 0; n < 3; ++n)
        {
            // Phase is counted in cycles and wrapped at 1. The factors 1, 1.25 and 1.5 build a
            // major triad on the root, so 220 Hz sounds with 275 and 330 Hz.
            phases[n] = std::fmod (phases[n] + roots[bar] * (1.0 + 0.25 * n) / sampleRate, 1.0);
            centre += 0.12 * std::sin (juce::MathConstants<double>::twoPi * phases[n]);
        }

        // The noise starts at an amplitude of 0.21 on the beat and falls to nearly 0.01 before the
        // next one. With three tones of 0.12 the sum stays within 0.57, clear of clipping.
        const auto noise = (random.nextDouble() * 2.0 - 1.0) * (0.2 * std::exp (-25.0 * beat) + 0.01);
        audio.setSample (0, i, (float) (centre + noise));
        audio.setSample (1, i, (float) (0.8 * centre - noise));
    }

    return audio;
}

bool encode (const juce::File& wav, const juce::File& mp3, const juce::StringArray& options)
{
    juce::StringArray command { "lame", "--quiet" };
    command.addArray (options);
    command.add (wav.getFullPathName());
    command.add (mp3.getFullPathName());
    juce::ChildProcess lame;
    // The order matters: the exit code means something once the process has ended, which may take
    // up to ten minutes. The size test also rejects a run that reports success but leaves an empty
    // file.
    return lame.start (command) && lame.waitForProcessToFinish (600000) && lame.getExitCode() == 0 && mp3.getSize() > 0;
}

// Seconds of audio read through a reader, block by block as the read-ahead does.
juce::int64 readThrough (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> block ((int) reader.numChannels, blockFrames);
    juce::int64 done = 0;

    for (; done < reader.lengthInSamples; done += blockFrames)
        reader.read (&block, 0, blockFrames, done, true, true);

    // The last read usually runs past the end, so the length is returned and not the loop counter.
    // With 100000 samples, two reads advance the counter to 131072, but 100000 are credited.
    return reader.lengthInSamples;
}

juce::int64 decodeWithLibrary (const juce::File& file)
{
    int error = 0;
    auto* handle = mpg123_new (nullptr, &error);

    if (handle == nullptr)
        return 0;

    juce::int64 samples = 0;

    // The flags have to be set before the stream is opened. Forced float output is what makes the
    // division by sizeof (float) below correct.
    if (mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0) == MPG123_OK
        && mpg123_open (handle, file.getFullPathName().toRawUTF8()) == MPG123_OK)
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        // Besides filling in the channel count, this clears the new-format notice that the first
        // mpg123_read would otherwise return. The loop stops at any result but MPG123_OK, so
        // without this call it would end at once.
        mpg123_getformat (handle, &rate, &channels, &encoding);
        std::vector<float> buffer ((size_t) blockFrames * 2);

        for (;;)
        {
            size_t bytes = 0;
            const auto result = mpg123_read (handle, buffer.data(), buffer.size() * sizeof (float), &bytes);
            // Counted before the result is tested, as the call that reports the end can still
            // deliver data. A full buffer of 524288 bytes is 131072 floats, or 65536 stereo
            // frames.
            samples += (juce::int64) (bytes / sizeof (float)) / juce::jmax (1, channels);

            if (result != MPG123_OK)
                break;
        }
    }

    mpg123_delete (handle);
    return samples;
}

// Times of real time: audio seconds over wall seconds, the best of three runs.
double speed (const std::function<juce::int64()>& decode)
{
    auto best = 0.0;

    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        // The callables open the file themselves, so the cost of opening is part of the time.
        const auto samples = decode();
        const auto seconds = secondsSince (start);

        // A run that yields no samples is skipped. If all three fail, the result stays 0, which
        // main treats as a failure of the reader.
        if (samples > 0 && seconds > 0.0)
            best = juce::jmax (best, (double) samples / sampleRate / seconds);
    }

    return best;
}
} // namespace

int main (int argc, char* argv[])
{
    // Text that is not a number reads as 0 and is raised to the lower limit of 0.1 minutes.
    const auto minutes = argc > 1 ? juce::jlimit (0.1, 60.0, juce::String (argv[1]).getDoubleValue()) : 4.0;
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();

    if (! folder.createDirectory())
        return 1;

    const auto wav = folder.getChildFile ("music.wav");
    const auto cbr = folder.getChildFile ("cbr320.mp3");
    const auto vbr = folder.getChildFile ("vbr.mp3");
    std::printf ("Making %.1f minutes of 44.1 kHz stereo music and encoding it with lame\n", minutes);

    // The chain stops at the first failure, and the WAV file must come first because both
    // encodings read it.
    if (! ovrinbench::writeWav (wav, makeMusic (minutes * 60.0), sampleRate) || ! encode (wav, cbr, { "-b", "320" }) || ! encode (wav, vbr, { "-V", "2" }))
    {
        std::printf ("could not make the files (is lame installed?)\n");
        folder.deleteRecursively();
        return 1;
    }

    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);

    std::printf ("\nMP3 decode speed, one thread, x real time (best of 3)\n");
    std::printf ("  %-16s %10s %10s %10s %12s %12s\n", "file", "reader", "library", "framework", "reader/fw", "reader/lib");

    auto ok = true;

    for (auto& [name, file] : { std::pair<const char*, juce::File> { "320 kbit/s CBR", cbr }, { "VBR (-V 2)", vbr } })
    {
        const auto reader = speed ([&] {
            auto r = ovrinplayer::openAudioReader (formats, file, true);
            return r != nullptr ? readThrough (*r) : (juce::int64) 0;
        });
        const auto library = speed ([&] { return decodeWithLibrary (file); });
        const auto framework = speed ([&] {
            auto r = ovrinbench::createFrameworkMp3Reader (file.createInputStream().release());
            return r != nullptr ? readThrough (*r) : (juce::int64) 0;
        });

        std::printf ("  %-16s %10.1f %10.1f %10.1f %11.2fx %11.2fx\n", name, reader, library, framework, framework > 0.0 ? reader / framework : 0.0, library > 0.0 ? reader / library : 0.0);
        // The exit code depends on the player's reader alone; a decoder that fails beside it shows
        // up as 0 in the table.
        ok = ok && reader > 0.0;
    }

    std::printf ("\n  reader: openAudioReader in exact mode (frame count included) and 64k-sample reads;\n"
                 "  library: a bare mpg123_read loop; framework: the framework's own MP3 reader.\n");
    folder.deleteRecursively();
    return ok ? 0 : 1;
}
