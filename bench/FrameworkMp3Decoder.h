#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinbench
{
/** The framework's own MP3 reader over the stream, which it takes; null when it does not open.
    Built into the benchmark alone, as the figure the player's decoder is measured against.
*/
std::unique_ptr<juce::AudioFormatReader> createFrameworkMp3Reader (juce::InputStream* stream);
} // namespace ovrinbench
