/*
 * Orders texts for sorting with ICU collation, either two at a time or through precomputed byte
 * keys. Both ways use one collator, opened on a thread's first use from the locale environment
 * variables and kept until the thread ends. A failed open is kept as well: that thread then gets
 * no keys and compares with JUCE's own natural order. Keys and that fallback follow different
 * rules, so one sort must not mix them.
 */
#include "platform/NaturalCompare.h"

#include <algorithm>
#include <cstdlib>
#include <unicode/ucol.h>

namespace ovrinplayer::platform
{
namespace
{
    struct CollatorDeleter
    {
        void operator() (UCollator* c) const noexcept { ucol_close (c); }
    };

    using Collator = std::unique_ptr<UCollator, CollatorDeleter>;

    Collator openCollator()
    {
        UErrorCode status = U_ZERO_ERROR;
        Collator collator (ucol_open (collationLocaleName().toRawUTF8(), &status));

        if (U_FAILURE (status) || collator == nullptr)
            return {};

        // Primary strength makes texts that differ only in case or accents equal, and numeric
        // collation puts "Track 2" before "Track 10".
        ucol_setStrength (collator.get(), UCOL_PRIMARY);
        ucol_setAttribute (collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);

        if (U_FAILURE (status))
            return {};

        return collator;
    }
} // namespace

juce::String collationLocaleName()
{
    return localeNameFor ("LC_COLLATE");
}

juce::String localeNameFor (const char* categoryVariable)
{
    for (auto* name : { "LC_ALL", categoryVariable, "LANG" })
    {
        if (auto* value = std::getenv (name))
        {
            auto locale = juce::String (juce::CharPointer_UTF8 (value));

            // A variable set to nothing counts as unset, so an empty LC_ALL still lets the next
            // one decide.
            if (locale.isEmpty())
                continue;

            // Drops the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE".
            locale = locale.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
            return locale == "C" || locale == "POSIX" ? juce::String() : locale;
        }
    }

    return {};
}

namespace
{
    UCollator* threadCollator()
    {
        // A collator must not be shared between threads while in use: one per thread.
        thread_local Collator collator = openCollator();
        return collator.get();
    }
} // namespace

bool naturalSortKey (const juce::String& text, std::string& key)
{
    auto* collator = threadCollator();

    if (collator == nullptr)
        return false;

    const auto utf16 = text.toUTF16();
    const auto* chars = reinterpret_cast<const UChar*> (utf16.getAddress());
    // Starts with the room the caller's string already has, so one string reused over many texts
    // rarely allocates.
    key.resize (std::max<size_t> (key.capacity(), 64));

    for (;;)
    {
        // ICU reports the full length needed even when the buffer is too small: with 64 bytes
        // offered and 90 needed, the loop grows the key to 90, asks again and keeps 89.
        const auto needed = ucol_getSortKey (collator, chars, -1, reinterpret_cast<uint8_t*> (key.data()), (int32_t) key.size());

        if (needed <= 0)
            return false;

        if ((size_t) needed <= key.size())
        {
            key.resize ((size_t) needed - 1); // the key ends in a zero byte, which std::string needs not
            return true;
        }

        key.resize ((size_t) needed);
    }
}

int naturalCompare (const juce::String& a, const juce::String& b)
{
    auto* collator = threadCollator();

    if (collator != nullptr)
    {
        // Straight from the strings' own UTF-8: sorting calls this for every pair it compares.
        UErrorCode status = U_ZERO_ERROR;
        auto result = ucol_strcollUTF8 (collator, a.toRawUTF8(), -1, b.toRawUTF8(), -1, &status);

        if (U_SUCCESS (status))
            return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }

    auto c = a.compareNatural (b, false);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace ovrinplayer::platform
