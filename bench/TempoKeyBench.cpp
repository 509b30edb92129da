// Tempo and key detection speed: 10 minutes of mono material at 44.1 and 48 kHz, fed in the
// measurement's 65536-sample blocks on one core, then the cost of the two estimates. The share of
// the framework's transforms is timed on its own for comparison. Prints figures only.

#include "TempoKeyDetector.h"
#include "dsp/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
constexpr double seconds = 600.0;
constexpr double loopSeconds = 20.0;
constexpr int block = 65536;

// Processor time of this single-threaded program, so that time spent waiting for the core while
// other work runs on the machine is not counted.
using Instant = std::clock_t;

Instant now() { return std::clock(); }

double secondsSince (Instant start)
{
    return (double) (std::clock() - start) / CLOCKS_PER_SEC;
}

// A 120 BPM kick and hat over an A minor triad of harmonic tones, so that both analyses do their
// full work: onsets in every band and tonal chroma frames.
std::vector<float> makeMaterial (double rate)
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const auto frames = (int) (loopSeconds * rate);
    std::vector<float> out ((size_t) frames);
    juce::Random random (7);
    const double notes[] = { 220.0, 261.63, 329.63 };

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod (t, 0.5);
        const double eighth = std::fmod (t, 0.25);
        double tone = 0.0;

        for (auto f : notes)
            for (int k = 1; k <= 4; ++k)
                tone += 0.05 / k * std::sin (twoPi * f * k * t);

        const double kick = 0.5 * std::exp (-25.0 * beat) * std::sin (twoPi * (50.0 + 80.0 * std::exp (-40.0 * beat)) * beat);
        const double hat = 0.1 * std::exp (-120.0 * eighth) * (random.nextFloat() * 2.0f - 1.0f);
        out[(size_t) i] = (float) (tone + kick + hat);
    }

    return out;
}

// The best of three runs, as the machine may be busy with other work.
double runDetector (double rate)
{
    const auto material = makeMaterial (rate);
    const auto loopFrames = (juce::int64) material.size();
    const auto total = (juce::int64) (seconds * rate);
    juce::ScopedNoDenormals noDenormals;
    double feeding = 1.0e9, tempoTime = 1.0e9, keyTime = 1.0e9;
    float bpm = 0.0f;
    int key = -1;

    for (int run = 0; run < 3; ++run)
    {
        ovrinplayer::TempoKeyDetector detector;
        detector.prepare (rate);
        const auto start = now();

        for (juce::int64 done = 0; done < total;)
        {
            const auto offset = done % loopFrames;
            const auto n = (int) std::min<juce::int64> ({ (juce::int64) block, total - done, loopFrames - offset });
            detector.process (material.data() + offset, n);
            done += n;
        }

        feeding = std::min (feeding, secondsSince (start));
        const auto estimateStart = now();
        bpm = detector.tempo();
        tempoTime = std::min (tempoTime, secondsSince (estimateStart));
        const auto keyStart = now();
        key = detector.key();
        keyTime = std::min (keyTime, secondsSince (keyStart));
    }

    std::printf ("%5.1f kHz: process %7.1f x real time (%.3f s for %.0f s); tempo() %.2f ms, key() %.3f ms; %.1f BPM, key %d\n",
                 rate / 1000.0,
                 seconds / feeding,
                 feeding,
                 seconds,
                 tempoTime * 1000.0,
                 keyTime * 1000.0,
                 (double) bpm,
                 key);
    return feeding;
}

template <typename Transform>
double bestOfThree (Transform&& transform)
{
    double best = 1.0e9;

    for (int run = 0; run < 3; ++run)
    {
        const auto start = now();
        transform();
        best = std::min (best, secondsSince (start));
    }

    return best;
}

// The transforms alone, as many as ten minutes of decimated material needs.
void runTransforms (double decimatedRate, double processSeconds)
{
    const auto onsetFrames = (int) (seconds * decimatedRate / 128.0);
    const auto chromaFrames = (int) (seconds * decimatedRate / 4096.0);
    std::vector<float> input (8192);
    juce::Random random (3);

    for (auto& v : input)
        v = random.nextFloat() - 0.5f;

    ovrinplayer::RealFft onset (9), chroma (13);

    auto real = [&] (ovrinplayer::RealFft& fft, int frames) {
        return bestOfThree ([&] {
            for (int f = 0; f < frames; ++f)
            {
                std::copy (input.begin(), input.begin() + fft.getSize(), fft.getInput());
                fft.perform();
            }
        });
    };

    const auto onsetTime = real (onset, onsetFrames), chromaTime = real (chroma, chromaFrames);

    std::printf ("  transforms alone at %.0f Hz: %d real 512-point %.3f s (%.2f us each), %d real 8192-point %.3f s (%.1f us each);"
                 " together %.3f s, %.1f x real time\n",
                 decimatedRate,
                 onsetFrames,
                 onsetTime,
                 onsetTime / onsetFrames * 1.0e6,
                 chromaFrames,
                 chromaTime,
                 chromaTime / chromaFrames * 1.0e6,
                 onsetTime + chromaTime,
                 seconds / (onsetTime + chromaTime));
    std::printf ("  the transforms are %.0f %% of process; the rest (decimation, frames) takes %.3f s, %.1f x real time\n",
                 100.0 * (onsetTime + chromaTime) / processSeconds,
                 processSeconds - (onsetTime + chromaTime),
                 seconds / (processSeconds - (onsetTime + chromaTime)));
}
} // namespace

int main()
{
    std::printf ("Tempo and key detector, 10 min of mono material, 65536-sample blocks, one core\n");
    runTransforms (11025.0, runDetector (44100.0));
    runTransforms (12000.0, runDetector (48000.0));
    return 0;
}
