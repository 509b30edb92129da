#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovrinplayer::reader_detail
{
/** One byte to read differently from what the source holds, at an offset in the source. */
struct BytePatch
{
    juce::int64 position = 0;
    juce::uint8 value = 0;
};

/** The part of a stream between two offsets, with a few bytes replaced as it is read.

    The source is not owned and may be shared: every read sets its position first. Its length is
    never asked, so that a file that was removed once open still reads; when the source gives no
    more data, the stream ends there.
*/
class PatchedInputStream : public juce::InputStream
{
public:
    PatchedInputStream (juce::InputStream& source, juce::int64 start, juce::int64 end, std::vector<BytePatch> patches);
    ~PatchedInputStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::InputStream& source;
    juce::int64 start = 0, end = 0, position = 0, patchEnd = 0;
    std::vector<BytePatch> patches;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchedInputStream)
};
} // namespace ovrinplayer::reader_detail
