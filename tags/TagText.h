#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** Decodes the text of a tag field.

    Encoding 1 is UTF-16 (little-endian unless a byte-order mark says otherwise), 2 is UTF-16
    big-endian, 0 is Windows-1252, and anything else is UTF-8 when the bytes are valid UTF-8 and
    Windows-1252 when they are not. The result stops at the first zero, holds at most 256 code
    points with no more than 3 combining marks in a row, and is trimmed.
*/
juce::String decodeTagText (const juce::uint8* bytes, size_t size, int encoding);
} // namespace ovrinplayer
