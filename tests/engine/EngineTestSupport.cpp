/*
 * Lets a test decide what a decoder delivers and when, and stands in for the audio device by
 * calling the engine's callback itself. A scripted reader computes its samples from a function and
 * can be held at a chosen sample; the gate and the log of reads pass between the test and the
 * decoding thread under one mutex. The driver pulls blocks on the caller's thread and gathers the
 * output for comparison. Two helpers write a known WAV and decode a whole file.
 */
#include "EngineTestSupport.h"

#include "support/TestMaterial.h"

#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

namespace ovrintest
{
//==============================================================================
ScriptedReader::ScriptedReader (int channels, double rate, juce::int64 length, Generator generator, const juce::String& format)
    : juce::AudioFormatReader (nullptr, format)
    , value (std::move (generator))
{
    sampleRate = rate;
    numChannels = (unsigned int) channels;
    lengthInSamples = length;
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

ScriptedReader::~ScriptedReader() = default;

bool ScriptedReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    juce::int64 gate;

    {
        std::lock_guard<std::mutex> lock (control->mutex);
        control->readStarts.push_back (startSampleInFile);
        gate = control->gateStart;
    }

    // The end of the read counts, not its start: with the gate at 40000, 32768 samples from 0
    // pass, but the same number from 32768 wait. The wait happens outside the lock, because
    // openGate() needs the mutex.
    if (startSampleInFile + numSamples > gate)
        control->gateOpened.wait (-1);

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;

        // JUCE passes float samples through int pointers when usesFloatingPointData is set, so the
        // bits are written as floats.
        auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = startSampleInFile + i;
            dest[i] = (s >= 0 && s < lengthInSamples) ? value (c, s) : 0.0f;
        }
    }

    return true;
}

void ScriptedReader::Control::closeGateAt (juce::int64 sample)
{
    std::lock_guard<std::mutex> lock (mutex);
    gateStart = sample;
    gateOpened.reset();
}

void ScriptedReader::Control::openGate()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The gate moves before the signal, so reads that start later pass. The event is
        // manual-reset and stays signalled until closeGateAt() resets it.
        gateStart = std::numeric_limits<juce::int64>::max();
    }

    gateOpened.signal();
}

std::vector<juce::int64> ScriptedReader::Control::starts()
{
    std::lock_guard<std::mutex> lock (mutex);
    return readStarts;
}

//==============================================================================
CallbackDriver::CallbackDriver (ovrinplayer::Engine& e, int channels, int size)
    : buffer (channels, size)
    , all ((size_t) channels)
    , engine (e)
    , blockSize (size)
{
}

void CallbackDriver::render (int numSamples)
{
    while (numSamples > 0)
    {
        const auto n = std::min (numSamples, blockSize);
        // A shorter last block shrinks the buffer without giving up its memory: 600 samples at a
        // block size of 256 render as 256, 256 and 88.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 7.0f, n); // the engine must clear what it does not write

        juce::AudioSourceChannelInfo info (&buffer, 0, n);
        engine.getAudioSource().getNextAudioBlock (info);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            all[(size_t) c].insert (all[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);

        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        // With one channel, right receives a copy of channel 0.
        const auto* r = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
        right.insert (right.end(), r, r + n);
        numSamples -= n;
    }
}

bool CallbackDriver::renderUntil (const std::function<bool()>& condition, int maxSamples)
{
    for (int done = 0; done < maxSamples; done += blockSize)
    {
        if (condition())
            return true;

        render (blockSize);
    }

    // The last block may have made the condition true. Whole blocks are rendered, so maxSamples
    // can be overshot by less than one block.
    return condition();
}

//==============================================================================
juce::File rampWav (const juce::File& file, double rate, int frames)
{
    juce::AudioBuffer<float> audio (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        audio.setSample (0, i, (float) ((i % 20000) - 10000) / 32768.0f);
        audio.setSample (1, i, 0.25f);
    }

    return writeWav (file, audio, rate, 16);
}

juce::AudioBuffer<float> decodeFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    ovrinplayer::registerAudioFormats (formats);
    auto reader = ovrinplayer::openAudioReader (formats, file, true);

    if (reader == nullptr)
        return {};

    return readAudio (*reader, 0, (int) reader->lengthInSamples);
}
} // namespace ovrintest
