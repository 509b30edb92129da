#include "decoding/LsfMp3Reader.h"

namespace ovrinplayer::reader_detail
{
LsfMp3Reader::LsfMp3Reader (std::unique_ptr<juce::AudioFormatReader> source)
    : juce::AudioFormatReader (nullptr, source->getFormatName())
    , wrapped (std::move (source))
{
    sampleRate = wrapped->sampleRate;
    numChannels = wrapped->numChannels;
    bitsPerSample = wrapped->bitsPerSample;
    usesFloatingPointData = wrapped->usesFloatingPointData;
    lengthInSamples = wrapped->lengthInSamples;
}

LsfMp3Reader::~LsfMp3Reader() = default;

bool LsfMp3Reader::readSamples (int* const* destChannels,
                                int numDestChannels,
                                int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile,
                                int numSamples)
{
    return wrapped->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}
} // namespace ovrinplayer::reader_detail
