// The player builds without the framework's MP3 decoder; this one file compiles it for comparison.
#undef JUCE_USE_MP3AUDIOFORMAT
#define JUCE_USE_MP3AUDIOFORMAT 1

#include "FrameworkMp3Decoder.h"

#include <juce_audio_formats/codecs/juce_MP3AudioFormat.cpp>

namespace ovrinbench
{
std::unique_ptr<juce::AudioFormatReader> createFrameworkMp3Reader (juce::InputStream* stream)
{
    juce::MP3AudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream, true));
}
} // namespace ovrinbench
