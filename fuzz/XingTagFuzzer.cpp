#include "decoding/XingTag.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace ovrinplayer::reader_detail;

    if (size < 1)
        return 0;

    // The first byte places the first frame, the rest is the file.
    const auto frameOffset = (juce::int64) data[0];
    const auto* bytes = data + 1;
    const auto numBytes = (int) juce::jmin<size_t> (size - 1, 1 << 20);

    const auto tag = findXingTag (bytes, numBytes);
    ovrinfuzz::check (tag.offset == -1 || (tag.offset >= 4 && tag.offset + 8 <= numBytes), "a tag within the bytes");
    ovrinfuzz::check (tag.offset >= 0 || ! tag.hasFrameCount, "no frame count without a tag");

    auto file = ovrinfuzz::writeInputFile (bytes, (size_t) numBytes, ".mp3");
    const auto length = lengthWithoutFrameCount (file, frameOffset);

    // A frame has at least 5 bytes and gives 1152 samples.
    ovrinfuzz::check (length == -1 || (length >= 0 && length <= (juce::int64) numBytes / 5 * 1152), "a length the file can hold");
    return 0;
}
