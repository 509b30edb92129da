/*
 * Describes MP3 files to JUCE and opens them through Mp3Reader, which examines the stream as it is
 * constructed; writing is not offered.
 */
#include "decoding/Mp3AudioFormat.h"

#include "decoding/Mp3Reader.h"

namespace ovrinplayer
{
Mp3AudioFormat::Mp3AudioFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates() { return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }; }

// Matches the 32-bit float samples the reader delivers, whatever the file's bit rate.
juce::Array<int> Mp3AudioFormat::getPossibleBitDepths() { return { 32 }; }

bool Mp3AudioFormat::canDoStereo() { return true; }

bool Mp3AudioFormat::canDoMono() { return true; }

bool Mp3AudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<reader_detail::Mp3Reader> (sourceStream);

    if (reader->isValid())
        return reader.release();

    // The reader deletes its stream when destroyed, so it must let go first if the caller is to
    // keep it.
    if (! deleteStreamIfOpeningFails)
        reader->releaseStream();

    return nullptr;
}

juce::AudioFormatWriter* Mp3AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
} // namespace ovrinplayer
