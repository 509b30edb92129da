// Playback rendering speed: a 60 s stereo track through the engine's audio callback (track stream
// with its resampler, the loudness meter, the level followers and the scope) on one core, in
// multiples of real time, for a 44.1, 48 and 96 kHz track on a 48 kHz device. Prints figures only.

#include "BenchSupport.h"
#include "engine/Engine.h"
#include "engine/TrackStream.h"

#include <time.h>

#include <cmath>
#include <cstdio>

using namespace ovrinplayer;

namespace
{
constexpr double deviceRate = 48000.0;
constexpr double trackSeconds = 60.0;
constexpr int blockSize = 512;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** A chord, a moving melody and a little noise, so that the resampler and the meter see music. */
juce::File writeTrack (const juce::File& folder, double rate)
{
    auto file = folder.getChildFile ("bench-" + juce::String ((int) rate) + ".wav");
    const auto frames = (int) (trackSeconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random (7);

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / rate;
        const auto melody = 440.0 * std::pow (2.0, (double) ((int) (t * 4.0) % 12) / 12.0);
        const auto base = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                          + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 165.0 * t)
                          + 0.1 * std::sin (juce::MathConstants<double>::twoPi * melody * t);
        audio.setSample (0, i, (float) (base + 0.02 * (random.nextFloat() - 0.5f)));
        audio.setSample (1, i, (float) (0.8 * base + 0.02 * (random.nextFloat() - 0.5f)));
    }

    ovrinbench::writeWav (file, audio, rate);
    return file;
}

/** Plays the whole track through the callback and gives the rendering speed in x real time. The
    clock is the calling thread's CPU time, so the read-ahead thread's work on another core (and
    any sleep waiting for it) is not counted.
*/
double renderSpeed (const juce::File& file, int& underrunBlocks)
{
    Engine engine (false);
    engine.setVolume (1.0f);
    const auto token = engine.requestLoad (file, true, 0.0);

    // Without a device the loader thread makes the track current itself.
    for (int i = 0; i < 1000 && engine.getCurrentToken() != token; ++i)
        juce::Thread::sleep (5);

    juce::Thread::sleep (200);
    engine.getAudioSource().prepareToPlay (blockSize, deviceRate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::AudioSourceChannelInfo info (&buffer, 0, blockSize);
    underrunBlocks = 0;
    const auto start = threadCpuSeconds();

    while (engine.isPlaying())
    {
        const auto before = engine.getPositionSeconds();
        engine.getAudioSource().getNextAudioBlock (info);

        if (engine.getPositionSeconds() == before)
        {
            ++underrunBlocks;
            juce::Thread::sleep (1);
        }
    }

    const auto cpu = threadCpuSeconds() - start;
    return engine.getPositionSeconds() / cpu;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework; // the engine's commands belong to a message thread
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();

    std::printf ("Engine render speed, %.0f s stereo track, %d-sample blocks, %.0f Hz device, one core:\n",
                 trackSeconds,
                 blockSize,
                 deviceRate);

    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto file = writeTrack (folder, rate);
        int underruns = 0;
        const auto speed = renderSpeed (file, underruns);
        std::printf ("  %5.1f kHz -> %4.1f kHz: %7.0f x real time (%d blocks waited for the read-ahead)\n",
                     rate / 1000.0,
                     deviceRate / 1000.0,
                     speed,
                     underruns);
    }

    folder.deleteRecursively();
    return 0;
}
