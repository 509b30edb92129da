#pragma once

#include "fuzz/FuzzSupport.h"
#include "tags/TagReader.h"

namespace ovrinfuzz
{
/** Reads the tags of a file made from the input, with a picture, and checks the result's bounds. */
inline void readTagsOf (const uint8_t* data, size_t size, const char* extension)
{
    auto file = writeInputFile (data, size, extension);
    auto info = ovrinplayer::readTags (file, true, nullptr);

    check (info.picture.getSize() <= 16777216, "a picture of at most 16 MiB");
    check (info.title.length() <= 256 && info.artist.length() <= 256 && info.album.length() <= 256, "fields of at most 256 code points");
    check (info.title.isNotEmpty(), "a title, from the tags or the file name");
}
} // namespace ovrinfuzz
