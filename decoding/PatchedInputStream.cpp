/*
 * Presents a window of another stream as a stream of its own and replaces chosen bytes on the way
 * through. The window's bounds and the patches are offsets in the source, while position counts
 * from the window's start. read clips the request, moves the source, and then patches the bytes it
 * got.
 */
#include "decoding/PatchedInputStream.h"

#include <algorithm>

namespace ovrinplayer::reader_detail
{
PatchedInputStream::PatchedInputStream (juce::InputStream& sourceStream, juce::int64 startOffset, juce::int64 endOffset, std::vector<BytePatch> bytePatches)
    : source (sourceStream)
    , start (juce::jmax ((juce::int64) 0, startOffset))
    , patches (std::move (bytePatches))
{
    end = juce::jmax (start, endOffset);

    // read finds its first patch by binary search, which needs this order.
    std::sort (patches.begin(), patches.end(), [] (const BytePatch& a, const BytePatch& b) { return a.position < b.position; });

    if (! patches.empty())
        patchEnd = patches.back().position + 1;
}

PatchedInputStream::~PatchedInputStream() = default;

juce::int64 PatchedInputStream::getTotalLength() { return end - start; }

bool PatchedInputStream::isExhausted() { return start + position >= end; }

juce::int64 PatchedInputStream::getPosition() { return position; }

bool PatchedInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, end - start, newPosition);
    return true;
}

int PatchedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    // In a window from 100 to 150 at position 40, a request for 20 bytes is cut to 10; a negative
    // request becomes 0.
    auto wanted = juce::jlimit ((juce::int64) 0, end - start - position, (juce::int64) maxBytesToRead);

    if (wanted == 0)
        return 0;

    auto numRead = source.setPosition (start + position) ? source.read (destBuffer, (int) wanted) : 0;

    // The file was cut short under us: end here, or a decoder waiting for more data would spin forever.
    if (numRead <= 0)
    {
        end = start + position;
        return 0;
    }

    auto from = start + position;
    auto to = from + numRead;
    position += numRead;

    // Once past the last patch, reads cost no more than the source's own.
    if (from < patchEnd)
    {
        auto first = std::lower_bound (patches.begin(), patches.end(), from, [] (const BytePatch& p, juce::int64 pos) { return p.position < pos; });

        for (auto it = first; it != patches.end() && it->position < to; ++it)
            static_cast<juce::uint8*> (destBuffer)[it->position - from] = it->value;
    }

    return numRead;
}
} // namespace ovrinplayer::reader_detail
