/*
 * Hands the source stream to Mp3Reader, whose reading it leaves unchanged.
 */
#include "decoding/LsfMp3Reader.h"

namespace ovrinplayer::reader_detail
{
LsfMp3Reader::LsfMp3Reader (juce::InputStream* source)
    : Mp3Reader (source)
{
}

LsfMp3Reader::~LsfMp3Reader() = default;
} // namespace ovrinplayer::reader_detail
