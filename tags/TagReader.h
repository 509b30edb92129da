#pragma once

#include "TagInfo.h"

#include <atomic>

namespace ovrinplayer
{
/** Reads title, artist and album, and with wantPicture one picture, from whatever tags the file
    carries (ID3v2, ID3v1, RIFF INFO, FLAC and Ogg comments, MP4 items); a missing title comes
    from the file name, a missing picture from the track's folder.

    Never throws. The work is bounded however the file is made, and a set cancel flag makes it
    return at once with what was found so far.
*/
TagInfo readTags (const juce::File& file, bool wantPicture, const std::atomic<bool>* cancel);

/** Fills the title (and, when the name reads "Artist - Title", an empty artist) from the file name. */
void titleFromFileName (const juce::File& file, TagInfo& info);
} // namespace ovrinplayer
