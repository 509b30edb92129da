#pragma once

#include "TagSource.h"

namespace ovrinplayer::tag_detail
{
/** Reads TITLE, ARTIST, ALBUM and METADATA_BLOCK_PICTURE from a Vorbis comment block
    (without any framing byte), as FLAC and Ogg files carry it.
*/
void parseVorbisComment (TagSource& source, const juce::uint8* bytes, size_t size);

/** Offers the picture of a FLAC PICTURE block (also the layout of base64 pictures in comments). */
void parseFlacPicture (TagSource& source, const juce::uint8* bytes, size_t size);
} // namespace ovrinplayer::tag_detail
