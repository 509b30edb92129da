#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::reader_detail
{
/** A Xing or Info tag, where the framework's MP3 decoder looks for one: right after the side
    information of a Layer III frame, whether or not the frame has a CRC.
*/
struct XingTag
{
    int offset = -1; // from the start of the frame; -1 when there is no tag
    bool hasFrameCount = false;
};

/** Looks for the tag in the first bytes of a frame (44 are enough). */
XingTag findXingTag (const juce::uint8* frame, int numBytes);

/** For a file whose first frame holds a tag without a frame count, the length that the decoder
    means to report, from the file's size and the frame's, as it does when there is no tag;
    -1 for any other file.
*/
juce::int64 lengthWithoutFrameCount (const juce::File& file, juce::int64 firstFrameOffset);
} // namespace ovrinplayer::reader_detail
