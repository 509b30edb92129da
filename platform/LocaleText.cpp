/*
 * Converts text to upper case with ICU under the locale that the LC_CTYPE setting selects.
 * upperCase() tries at most twice, the second time with a buffer of the size ICU asked for, and
 * falls back to JUCE's own conversion if that fails.
 */
#include "platform/LocaleText.h"
#include "platform/NaturalCompare.h"

#include <cstdlib>
#include <unicode/ustring.h>
#include <vector>

namespace ovrinplayer::platform
{
juce::String caseLocaleName()
{
    return localeNameFor ("LC_CTYPE");
}

juce::String upperCase (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    const auto utf16 = text.toUTF16();
    const auto* source = reinterpret_cast<const UChar*> (utf16.getAddress());
    // The byte size includes the terminating null, hence the minus one: "ab" takes 6 bytes, and 6
    // / 2 - 1 = 2.
    const auto sourceLength = (int32_t) (utf16.sizeInBytes() / sizeof (UChar)) - 1;
    const auto locale = caseLocaleName();

    // Upper case can grow a text (one "ß" becomes "SS"): a little room first, then exactly what
    // the first attempt asked for.
    std::vector<UChar> result ((size_t) sourceLength + 16);

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        UErrorCode status = U_ZERO_ERROR;
        const auto length = u_strToUpper (result.data(), (int32_t) result.size(), source, sourceLength, locale.toRawUTF8(), &status);

        // A result that just fills the buffer also counts as too short, since the null still needs
        // a place.
        const auto tooShort = status == U_BUFFER_OVERFLOW_ERROR || (U_SUCCESS (status) && length >= (int32_t) result.size());

        if (tooShort && attempt == 0 && length > 0)
        {
            result.assign ((size_t) length + 1, 0);
            continue;
        }

        if (U_FAILURE (status) || length < 0 || length >= (int32_t) result.size())
            break;

        result[(size_t) length] = 0;
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (result.data())));
    }

    return text.toUpperCase();
}
} // namespace ovrinplayer::platform
