#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::platform
{
/** The text in upper case by the rules of the user's locale (so "straße" becomes "STRASSE", and
    a Turkish "i" its dotted capital); the framework's own upper case when the locale's rules
    are not available.
*/
juce::String upperCase (const juce::String& text);

/** The locale name for case rules, from LC_ALL, LC_CTYPE or LANG ("tr_TR" from "tr_TR.UTF-8");
    empty for the C and POSIX locales, which take the language-neutral rules.
*/
juce::String caseLocaleName();
} // namespace ovrinplayer::platform
