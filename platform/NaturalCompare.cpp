#include "platform/NaturalCompare.h"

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

        ucol_setStrength (collator.get(), UCOL_PRIMARY);
        ucol_setAttribute (collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);

        if (U_FAILURE (status))
            return {};

        return collator;
    }
} // namespace

juce::String collationLocaleName()
{
    for (auto* name : { "LC_ALL", "LC_COLLATE", "LANG" })
    {
        if (auto* value = std::getenv (name))
        {
            auto locale = juce::String (juce::CharPointer_UTF8 (value));

            if (locale.isEmpty())
                continue;

            locale = locale.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
            return locale == "C" || locale == "POSIX" ? juce::String() : locale;
        }
    }

    return {};
}

int naturalCompare (const juce::String& a, const juce::String& b)
{
    // A collator must not be shared between threads while in use: one per thread.
    thread_local Collator collator = openCollator();

    if (collator != nullptr)
    {
        auto wa = a.toUTF16();
        auto wb = b.toUTF16();
        auto result = ucol_strcoll (collator.get(),
                                    reinterpret_cast<const UChar*> (wa.getAddress()),
                                    -1,
                                    reinterpret_cast<const UChar*> (wb.getAddress()),
                                    -1);
        return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }

    auto c = a.compareNatural (b, false);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace ovrinplayer::platform
