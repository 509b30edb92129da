// Loudness metering speed: 10 minutes of 44.1 kHz stereo, fed in the engine's 1024-frame chunks
// and in the measurement's 65536-frame blocks, on one core. Prints figures only.

#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double seconds = 600.0;
constexpr int loopFrames = 44100 * 20; // 20 s of material, played 30 times

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Tones, a decaying kick and noise with a slow swell, so that the gates and the histogram see
// a spread of levels like music does.
void makeMaterial (std::vector<float>& left, std::vector<float>& right)
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    juce::Random random (42);
    left.resize ((size_t) loopFrames);
    right.resize ((size_t) loopFrames);

    for (int i = 0; i < loopFrames; ++i)
    {
        const double t = i / sampleRate;
        const double beat = std::fmod (t, 0.5);
        const double swell = 0.3 + 0.7 * (0.5 + 0.5 * std::sin (twoPi * t / 20.0));
        const double tone = 0.2 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 1320.0 * t);
        const double kick = 0.3 * std::exp (-30.0 * beat) * std::sin (twoPi * 55.0 * beat);
        const double noise = 0.05 * (random.nextFloat() * 2.0f - 1.0f);

        left[(size_t) i] = (float) (swell * (tone + kick + noise));
        right[(size_t) i] = (float) (swell * (0.8 * tone + kick - noise));
    }
}

void run (const char* label, int chunk, const std::vector<float>& left, const std::vector<float>& right)
{
    ovrinplayer::LoudnessMeter meter;
    meter.prepare (sampleRate);

    const auto total = (juce::int64) (seconds * sampleRate);
    const auto start = std::chrono::steady_clock::now();

    for (juce::int64 done = 0; done < total;)
    {
        const auto offset = (int) (done % loopFrames);
        const auto n = (int) std::min<juce::int64> ({ (juce::int64) chunk, total - done, (juce::int64) (loopFrames - offset) });
        meter.process (left.data() + offset, right.data() + offset, n);
        done += n;
    }

    const auto elapsed = secondsSince (start);
    std::printf ("%-34s %8.1f x real time  (%.3f s for %.0f s; integrated %.2f LUFS)\n",
                 label,
                 seconds / elapsed,
                 elapsed,
                 seconds,
                 (double) meter.integrated.load());
}
// The audio callback's view: the slowest single call against the time the chunk lasts.
void runWorstCase (const std::vector<float>& left, const std::vector<float>& right)
{
    ovrinplayer::LoudnessMeter meter;
    meter.prepare (sampleRate);
    constexpr int chunk = 1024;
    double longest = 0.0, total = 0.0;
    int calls = 0;

    for (int offset = 0; offset + chunk <= loopFrames; offset += chunk, ++calls)
    {
        const auto start = std::chrono::steady_clock::now();
        meter.process (left.data() + offset, right.data() + offset, chunk);
        const auto elapsed = secondsSince (start);
        longest = std::max (longest, elapsed);
        total += elapsed;
    }

    std::printf ("1024-frame call: mean %.1f us, longest %.1f us, of %.0f us of audio\n",
                 total / calls * 1.0e6,
                 longest * 1.0e6,
                 chunk / sampleRate * 1.0e6);
}
} // namespace

int main()
{
    std::vector<float> left, right;
    makeMaterial (left, right);

    std::printf ("Loudness meter, 10 min of 44.1 kHz stereo, one core\n");
    run ("1024-frame chunks (playback)", 1024, left, right);
    run ("65536-frame blocks (measurement)", 65536, left, right);
    runWorstCase (left, right);
    return 0;
}
