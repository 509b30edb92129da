#pragma once

#include "decoding/Mp3Reader.h"

namespace ovrinplayer::reader_detail
{
/** The reader of MPEG-2 and 2.5 Layer III files (576 samples a frame); the creator sets the
    true length from the frame count.
*/
class LsfMp3Reader : public Mp3Reader
{
public:
    explicit LsfMp3Reader (juce::InputStream* source);
    ~LsfMp3Reader() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LsfMp3Reader)
};
} // namespace ovrinplayer::reader_detail
