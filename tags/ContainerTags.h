#pragma once

#include "TagSource.h"

namespace ovrinplayer::tag_detail
{
/** Walks the metadata blocks of a FLAC stream from the first block header at position. */
void parseFlacBlocks (TagSource& source, juce::int64 position);

/** Walks the chunks of a RIFF WAVE (little-endian) or AIFF/AIFC (big-endian) file for "id3 "
    chunks and, in RIFF, the INFO list.
*/
void parseRiffChunks (TagSource& source, bool bigEndian);

/** Reads the comment packet of the first logical stream of an Ogg Vorbis or Opus file. */
void parseOgg (TagSource& source);

/** Reads the item list under moov/udta/meta of an MP4 file. */
void parseMp4 (TagSource& source);
} // namespace ovrinplayer::tag_detail
