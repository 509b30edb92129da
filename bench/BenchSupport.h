#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace ovrinbench
{
/** A fresh file and a writer that owns its stream; null when either cannot be made. */
std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file, double rate, int channels = 2, int bits = 16);

/** The audio as a 16-bit WAV file. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate);

/** Runs the calls posted to the message thread until the condition holds or the time is up. */
bool pumpMessagesUntil (const std::function<bool()>& condition, double timeoutSeconds);
} // namespace ovrinbench
