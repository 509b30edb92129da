/*
 * Shared helpers for the benchmarks: they write audio files through JUCE and run the message
 * thread by hand, as these programs have no application loop. A failure comes back as null or
 * false, never as an exception of their own.
 */
#include "BenchSupport.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatcher of one message, used by its modal loops on Linux.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ovrinbench
{
std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return {};

    // The writer takes over the stream only when it is created. On failure the unique_ptr still
    // owns the stream and closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::WavAudioFormat wav;
    auto writer = createWriter (wav, file, rate, audio.getNumChannels());
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool pumpMessagesUntil (const std::function<bool()>& condition, double timeoutSeconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;

    // The condition is checked before the time, so one that already holds succeeds even with a
    // timeout of zero.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        // Sleeps only when no message was waiting, so a full queue is worked off without pauses.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}
} // namespace ovrinbench
