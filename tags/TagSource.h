#pragma once

#include "TagInfo.h"

#include <atomic>
#include <memory>

namespace ovrinplayer
{
/** The reading state of one readTags call: the open file, its length, the step budget and the
    cancel flag, and the result being filled.

    Every read of file data goes through readAt, which counts a step, so that no file, however
    crafted, costs more than a bounded amount of work.
*/
class TagSource
{
public:
    static constexpr int maxSteps = 20000;
    static constexpr juce::int64 maxReadBytes = 33554432;
    static constexpr size_t maxPictureBytes = 16777216;

    TagSource (const juce::File& file, TagInfo& result, const std::atomic<bool>* cancelFlag);

    /** Counts one step; false when the budget is spent or the caller cancelled. */
    bool step();

    /** One step: reads exactly size bytes at position, which must lie inside the file. */
    bool readAt (juce::int64 position, void* destination, juce::int64 size);

    /** readAt into a block resized to size. */
    bool readBlock (juce::int64 position, juce::int64 size, juce::MemoryBlock& destination);

    /** Writes a field only while it is still empty, so that the first source wins. */
    static void fill (juce::String& field, const juce::String& value);

    /** Keeps a picture under the picture rule; pictureType 3 (front cover) becomes final. */
    void offerPicture (const void* bytes, size_t size, juce::uint32 pictureType);

    /** Keeps an MP4 cover under the same size rule; it always becomes final. */
    void offerFinalPicture (const void* bytes, size_t size);

    TagInfo& info;
    juce::int64 length = 0;

private:
    std::unique_ptr<juce::FileInputStream> stream;
    const std::atomic<bool>* cancel = nullptr;
    int steps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TagSource)
};
} // namespace ovrinplayer
