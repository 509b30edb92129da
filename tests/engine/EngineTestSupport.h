#pragma once

#include "engine/Engine.h"
#include "support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <mutex>
#include <vector>

namespace ovrintest
{
/** A decoder of computed samples: sample i of channel c is value (c, i). Reads at or past
    'gateStart' wait until the gate opens, like a slow disk; every read's start is logged.
*/
class ScriptedReader : public juce::AudioFormatReader
{
public:
    using Generator = std::function<float (int channel, juce::int64 sample)>;

    ScriptedReader (int channels, double rate, juce::int64 length, Generator value, const juce::String& format = "Scripted");
    ~ScriptedReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override;

    /** Shared with the test, which keeps it after the stream took the reader. */
    struct Control
    {
        std::mutex mutex;
        std::vector<juce::int64> readStarts;
        juce::int64 gateStart = std::numeric_limits<juce::int64>::max();
        juce::WaitableEvent gateOpened { true };

        void closeGateAt (juce::int64 sample);
        void openGate();
        std::vector<juce::int64> starts();
    };

    std::shared_ptr<Control> control = std::make_shared<Control>();

private:
    Generator value;
};

/** Feeds an engine's audio callback with blocks of a fixed size and keeps what comes out. */
class CallbackDriver
{
public:
    CallbackDriver (ovrinplayer::Engine& engine, int channels = 2, int blockSize = 256);

    /** Renders samples and appends them to left and right (channel 0 and 1). */
    void render (int numSamples);
    /** Renders block by block until the condition holds; false when maxSamples passed first. */
    bool renderUntil (const std::function<bool()>& condition, int maxSamples);

    juce::AudioBuffer<float> buffer;
    std::vector<float> left, right;
    std::vector<std::vector<float>> all;

private:
    ovrinplayer::Engine& engine;
    int blockSize;
};

/** A 16-bit stereo WAV of a slow ramp on the left and a constant on the right, so that every
    left sample names its own position within 20000 samples.
*/
juce::File rampWav (const juce::File& file, double rate, int frames);

/** The whole file as the player's own reader decodes it. */
juce::AudioBuffer<float> decodeFile (const juce::File& file);
} // namespace ovrintest
