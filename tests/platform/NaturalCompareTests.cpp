#include "platform/NaturalCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>

using ovrinplayer::platform::collationLocaleName;
using ovrinplayer::platform::naturalCompare;

TEST (NaturalCompare, OrdersLikePeople)
{
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        { "2.flac", "10.flac", -1 },
        { "track 9", "Track 10", -1 },
        { "abc", "ABC", 0 },
        { "cafe", "caf\xc3\xa9", 0 }, // accents do not matter
        { "b", "a", 1 },
        { "Disc 1/02", "Disc 1/10", -1 },
    };

    for (auto& c : cases)
    {
        auto a = juce::String (juce::CharPointer_UTF8 (c.a));
        auto b = juce::String (juce::CharPointer_UTF8 (c.b));
        EXPECT_EQ (naturalCompare (a, b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (naturalCompare (b, a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (NaturalCompare, LocaleFromTheEnvironment)
{
    auto keep = [] (const char* name) { auto* v = std::getenv (name); return v != nullptr ? std::string (v) : std::string ("\x01"); };
    auto restore = [] (const char* name, const std::string& v) { if (v == "\x01") unsetenv (name); else setenv (name, v.c_str(), 1); };
    auto all = keep ("LC_ALL"), collate = keep ("LC_COLLATE"), lang = keep ("LANG");

    const struct
    {
        const char* lcAll;
        const char* lcCollate;
        const char* lang;
        const char* expected;
    } cases[] = {
        { "de_DE.UTF-8", "sv_SE.UTF-8", "fr_FR.UTF-8", "de_DE" },
        { nullptr, "sv_SE.UTF-8", "fr_FR.UTF-8", "sv_SE" },
        { "", "", "fr_FR.UTF-8@euro", "fr_FR" },
        { "C", nullptr, "fr_FR.UTF-8", "" },
        { nullptr, nullptr, "POSIX", "" },
        { nullptr, nullptr, nullptr, "" },
    };

    for (auto& c : cases)
    {
        auto set = [] (const char* name, const char* v) { if (v == nullptr) unsetenv (name); else setenv (name, v, 1); };
        set ("LC_ALL", c.lcAll);
        set ("LC_COLLATE", c.lcCollate);
        set ("LANG", c.lang);
        EXPECT_EQ (collationLocaleName(), juce::String (c.expected));
    }

    restore ("LC_ALL", all);
    restore ("LC_COLLATE", collate);
    restore ("LANG", lang);
}
