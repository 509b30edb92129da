#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::reader_detail
{
/** The end sample of the last complete FLAC frame whose predecessor chains to it, found in the
    file's last 256 KiB; -1 when no such pair of frames is there.
*/
juce::int64 findFlacEndSample (const juce::File& file);

/** True when the FLAC file's metadata blocks all lie within it, its seek points too, and an audio
    frame follows them.
    Files that do not start with the FLAC marker (after any ID3v2 tag) pass untouched.
*/
bool flacLayoutIsSound (const juce::File& file);

/** Reads a FLAC frame header at the start of the bytes (at least 16 available). On success gives
    the frame's first and end sample, with the stream's minimum block size for fixed-size streams.
*/
bool parseFlacFrameHeader (const juce::uint8* bytes, int minBlockSize, juce::int64& firstSample, juce::int64& endSample);

juce::uint8 flacCrc8 (const juce::uint8* bytes, size_t length);
juce::uint16 flacCrc16 (const juce::uint8* bytes, size_t length);
} // namespace ovrinplayer::reader_detail
