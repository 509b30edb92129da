#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::platform
{
/** Compares two texts the way people sort names: digits as numbers, case and accents ignored,
    in the user's locale. Returns -1, 0 or 1.
*/
int naturalCompare (const juce::String& a, const juce::String& b);

/** The locale name taken from LC_ALL, LC_COLLATE or LANG ("en_US" from "en_US.UTF-8"); empty
    for the C and POSIX locales.
*/
juce::String collationLocaleName();
} // namespace ovrinplayer::platform
