/*
 * Finds a Xing or Info tag in an MP3 frame and, where the tag has no frame count, works out the
 * file's length in samples from its size.
 */
#include "decoding/XingTag.h"

#include "decoding/MpegScan.h"

#include <cstring>

namespace ovrinplayer::reader_detail
{
XingTag findXingTag (const juce::uint8* frame, int numBytes)
{
    XingTag tag;

    if (numBytes < 4 || frame[0] != 0xff || ((frame[1] >> 1) & 3) != 1)
        return tag;

    auto mpeg1 = ((frame[1] >> 3) & 1) != 0;
    auto mono = (frame[3] >> 6) == 3;
    // Four header bytes plus the side information: 4 + 32 = 36 for MPEG-1 stereo, 4 + 17 = 21 for
    // MPEG-1 mono.
    auto offset = mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);

    if (offset + 8 > numBytes)
        return tag;

    if (std::memcmp (frame + offset, "Xing", 4) == 0 || std::memcmp (frame + offset, "Info", 4) == 0)
    {
        tag.offset = offset;
        // The flags are four bytes, highest first, so their lowest bit is in the last.
        tag.hasFrameCount = (frame[offset + 7] & 1) != 0;
    }

    return tag;
}

juce::int64 lengthWithoutFrameCount (const juce::File& file, juce::int64 firstFrameOffset)
{
    juce::FileInputStream in (file);
    juce::uint8 frame[44] = {};

    if (! in.openedOk() || ! in.setPosition (firstFrameOffset) || in.read (frame, 44) != 44)
        return -1;

    auto tag = findXingTag (frame, 44);
    auto header = parseMpegHeader (frame);

    if (tag.offset < 0 || tag.hasFrameCount || ! header.isValid())
        return -1;

    // The decoder's own estimate, with its special case for 128 kbit/s at 44.1 kHz.
    auto bytes = in.getTotalLength() - firstFrameOffset;
    // A file with 4179592 bytes from the first frame on gives 10000 frames, or 11520000 samples.
    auto frames = header.frameBytes == 417 || header.frameBytes == 418 ? (juce::int64) juce::roundToInt ((double) bytes / 417.95918)
                                                                       : bytes / header.frameBytes;
    return frames * 1152;
}
} // namespace ovrinplayer::reader_detail
