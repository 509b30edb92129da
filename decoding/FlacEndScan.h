#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::reader_detail
{
/** The end sample of the last complete FLAC frame whose predecessor chains to it, found in the
    file's last 256 KiB; -1 when no such pair of frames is there.
*/
juce::int64 findFlacEndSample (const juce::File& file);

/** True when the FLAC file's metadata blocks all lie within it and an audio frame follows them.
    Files in which the decoder library finds no FLAC marker before audio pass untouched.
    staleSeekTable receives the file offset of the header of a seek table whose points lie past
    the end of the file (a file cut short, or a damaged one), -1 when there is none: the decoder
    library's seek never ends on such a table, so it must not see it.
*/
bool flacLayoutIsSound (const juce::File& file, juce::int64& staleSeekTable);

/** A file's stream in which the metadata block whose header starts at blockHeader reads as
    padding: the decoder library skips it.
*/
std::unique_ptr<juce::InputStream> openWithBlockAsPadding (const juce::File& file, juce::int64 blockHeader);

/** Reads a FLAC frame header at the start of the bytes (at least 16 available). On success gives
    the frame's first and end sample, with the stream's minimum block size for fixed-size streams.
*/
bool parseFlacFrameHeader (const juce::uint8* bytes, int minBlockSize, juce::int64& firstSample, juce::int64& endSample);

juce::uint8 flacCrc8 (const juce::uint8* bytes, size_t length);
juce::uint16 flacCrc16 (const juce::uint8* bytes, size_t length);
} // namespace ovrinplayer::reader_detail
