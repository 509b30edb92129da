/*
 * Opens one file and serves bounded reads from it while collecting the results. step counts the
 * work and polls the cancel flag, and readAt goes through it before touching the stream. A file
 * that is not opened leaves length at 0, so a read of one byte or more fails the bounds check. The
 * picture methods share info.pictureFinal, which shuts out later offers.
 */
#include "TagSource.h"

namespace ovrinplayer
{
TagSource::TagSource (const juce::File& file, TagInfo& result, const std::atomic<bool>* cancelFlag)
    : info (result)
    , cancel (cancelFlag)
{
    // Only regular files with content: opening a named pipe would wait for a writer.
    if (! file.existsAsFile() || file.getSize() <= 0)
        return;

    auto in = std::make_unique<juce::FileInputStream> (file);

    if (in->openedOk())
    {
        length = juce::jmax ((juce::int64) 0, in->getTotalLength());
        stream = std::move (in);
    }
}

bool TagSource::step()
{
    if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
        return false;

    return ++steps <= maxSteps;
}

bool TagSource::readAt (juce::int64 position, void* destination, juce::int64 size)
{
    if (! step())
        return false;

    // The last test subtracts because position + size could overflow; with length 100 and position
    // 90, a size of 11 fails against 10.
    if (position < 0 || size < 0 || size > maxReadBytes || position > length || size > length - position)
        return false;

    if (size == 0)
        return true;

    if (stream == nullptr || ! stream->setPosition (position))
        return false;

    return stream->read (destination, (size_t) size) == (int) size;
}

bool TagSource::readBlock (juce::int64 position, juce::int64 size, juce::MemoryBlock& destination)
{
    // The bounds are checked before the block grows, so a lying size allocates nothing.
    if (size < 0 || size > maxReadBytes || position < 0 || position > length || size > length - position)
    {
        // A refused block costs a step too, so a loop over bad sizes still uses up the budget.
        step();
        return false;
    }

    destination.setSize ((size_t) size, false);
    return readAt (position, destination.getData(), size);
}

void TagSource::fill (juce::String& field, const juce::String& value)
{
    if (field.isEmpty())
        field = value;
}

void TagSource::offerPicture (const void* bytes, size_t size, juce::uint32 pictureType)
{
    if (! info.wantPicture || info.pictureFinal || size < 1 || size > maxPictureBytes)
        return;

    // A picture of another type is held only until a front cover replaces it.
    if (info.picture.isEmpty() || pictureType == 3)
    {
        info.picture.replaceAll (bytes, size);
        info.pictureFinal = pictureType == 3;
    }
}

void TagSource::offerFinalPicture (const void* bytes, size_t size)
{
    if (! info.wantPicture || info.pictureFinal || size < 1 || size > maxPictureBytes)
        return;

    info.picture.replaceAll (bytes, size);
    info.pictureFinal = true;
}
} // namespace ovrinplayer
