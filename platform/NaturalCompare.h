#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace ovrinplayer::platform
{
/** Compares two texts the way people sort names: digits as numbers, case and accents ignored,
    in the user's locale. Returns -1, 0 or 1.
*/
int naturalCompare (const juce::String& a, const juce::String& b);

/** A byte string whose order (std::string's <) is that of naturalCompare, so that a sort compares
    each text's key instead of collating two texts per step. False when the collator is not
    available, whose fallback comparison has no keys.
*/
bool naturalSortKey (const juce::String& text, std::string& key);

/** The locale name taken from LC_ALL, LC_COLLATE or LANG ("en_US" from "en_US.UTF-8"); empty
    for the C and POSIX locales.
*/
juce::String collationLocaleName();

/** The same for any category: LC_ALL, then the category's own variable, then LANG. */
juce::String localeNameFor (const char* categoryVariable);
} // namespace ovrinplayer::platform
