#pragma once

#include "TagSource.h"

namespace ovrinplayer::tag_detail
{
/** Reads title, artist, album and pictures from a whole ID3v2.2, 2.3 or 2.4 tag in memory. */
void parseId3v2 (TagSource& source, const juce::uint8* bytes, size_t size);

/** Reads the ID3v1 tag in the last 128 bytes of the file, if there is one. */
void parseId3v1 (TagSource& source);

/** The 28-bit value of four synchsafe bytes. */
juce::uint32 synchsafe (const juce::uint8* bytes);
} // namespace ovrinplayer::tag_detail
