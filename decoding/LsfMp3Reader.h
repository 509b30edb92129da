#pragma once

#include "decoding/SeekableMp3Reader.h"

namespace ovrinplayer::reader_detail
{
/** The reader of MPEG-2 and 2.5 Layer III files (576 samples a frame), whose length and seeking
    the framework's reader gets wrong; the creator sets the true length.
*/
class LsfMp3Reader : public SeekableMp3Reader
{
public:
    LsfMp3Reader (const juce::File& file, const juce::AudioFormatReader& opened, Mp3FrameIndex index);
    ~LsfMp3Reader() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LsfMp3Reader)
};
} // namespace ovrinplayer::reader_detail
