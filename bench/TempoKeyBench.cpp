// Tempo and key detection speed: 10 minutes of mono material at 44.1 and 48 kHz, fed in the
// measurement's 65536-sample blocks on one core, then the cost of the two estimates. The share of
// the framework's transforms is timed on their own for comparison. Prints figures only.

#include "TempoKeyDetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double seconds = 600.0;
constexpr double loopSeconds = 20.0;
constexpr int block = 65536;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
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

void runDetector (double rate)
{
    const auto material = makeMaterial (rate);
    const auto loopFrames = (juce::int64) material.size();
    const auto total = (juce::int64) (seconds * rate);
    juce::ScopedNoDenormals noDenormals;

    ovrinplayer::TempoKeyDetector detector;
    detector.prepare (rate);
    const auto start = std::chrono::steady_clock::now();

    for (juce::int64 done = 0; done < total;)
    {
        const auto offset = done % loopFrames;
        const auto n = (int) std::min<juce::int64> ({ (juce::int64) block, total - done, loopFrames - offset });
        detector.process (material.data() + offset, n);
        done += n;
    }

    const auto feeding = secondsSince (start);
    const auto estimateStart = std::chrono::steady_clock::now();
    const auto bpm = detector.tempo();
    const auto tempoTime = secondsSince (estimateStart);
    const auto keyStart = std::chrono::steady_clock::now();
    const auto key = detector.key();
    const auto keyTime = secondsSince (keyStart);

    std::printf ("%5.1f kHz: process %8.1f x real time (%.3f s for %.0f s); tempo() %.2f ms, key() %.3f ms; %.1f BPM, key %d\n",
                 rate / 1000.0,
                 seconds / feeding,
                 feeding,
                 seconds,
                 tempoTime * 1000.0,
                 keyTime * 1000.0,
                 (double) bpm,
                 key);
}

// The transforms alone, as many as ten minutes of decimated material needs.
void runTransforms (double decimatedRate)
{
    std::vector<float> buffer (16384);
    juce::Random random (3);
    const auto onsetFrames = (int) (seconds * decimatedRate / 128.0);
    const auto chromaFrames = (int) (seconds * decimatedRate / 4096.0);

    juce::dsp::FFT onset (9), chroma (13);
    auto start = std::chrono::steady_clock::now();

    for (int f = 0; f < onsetFrames; ++f)
    {
        for (int i = 0; i < 512; ++i)
            buffer[(size_t) i] = random.nextFloat();

        onset.performRealOnlyForwardTransform (buffer.data(), true);
    }

    const auto onsetTime = secondsSince (start);
    start = std::chrono::steady_clock::now();

    for (int f = 0; f < chromaFrames; ++f)
    {
        for (int i = 0; i < 8192; ++i)
            buffer[(size_t) i] = random.nextFloat();

        chroma.performRealOnlyForwardTransform (buffer.data(), true);
    }

    const auto chromaTime = secondsSince (start);
    std::printf ("transforms alone at %.0f Hz: %d of 512 points %.3f s (%.2f us each), %d of 8192 points %.3f s (%.1f us each); "
                 "together %.1f x real time\n",
                 decimatedRate,
                 onsetFrames,
                 onsetTime,
                 onsetTime / onsetFrames * 1.0e6,
                 chromaFrames,
                 chromaTime,
                 chromaTime / chromaFrames * 1.0e6,
                 seconds / (onsetTime + chromaTime));
}
} // namespace

int main()
{
    std::printf ("Tempo and key detector, 10 min of mono material, 65536-sample blocks, one core\n");
    runDetector (44100.0);
    runDetector (48000.0);
    runTransforms (11025.0);
    runTransforms (12000.0);
    return 0;
}
