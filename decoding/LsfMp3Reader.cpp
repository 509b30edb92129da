#include "decoding/LsfMp3Reader.h"

namespace ovrinplayer::reader_detail
{
LsfMp3Reader::LsfMp3Reader (const juce::File& file, const juce::AudioFormatReader& opened, Mp3FrameIndex frameIndex)
    : SeekableMp3Reader (file, opened, std::move (frameIndex))
{
}

LsfMp3Reader::~LsfMp3Reader() = default;
} // namespace ovrinplayer::reader_detail
