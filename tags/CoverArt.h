#pragma once

#include "TagInfo.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace ovrinplayer
{
/** Width × height from a PNG, GIF or JPEG header, without decoding; -1 when the format is not
    recognised or the header is broken (and for JPEGs of more than 64 scans).
*/
juce::int64 imagePixelCount (const juce::uint8* bytes, size_t size);

/** Fills info.picture from the first usable picture file beside the track (cover, folder, front,
    album; .jpg before .png), or leaves it empty.
*/
void findFolderPicture (const juce::File& trackFile, TagInfo& info);

/** The track's cover, embedded or from its folder, at most 300 pixels on its longer side;
    a null image when there is none that can be shown.
*/
juce::Image loadCover (const juce::File& file, const std::atomic<bool>* cancel);
} // namespace ovrinplayer
