/*
 * Checks a natural text order from three sides: a table of pairs compared both ways round, the
 * locale name taken from the environment, and sort keys whose plain byte order must agree with the
 * comparison.
 */
#include "platform/NaturalCompare.h"

#include <gtest/gtest.h>

#include <cstdlib>

using ovrinplayer::platform::collationLocaleName;
using ovrinplayer::platform::naturalCompare;
using ovrinplayer::platform::naturalSortKey;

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
        // Swapped arguments must give the negated result, so a pair expected to be equal has to be
        // equal both ways round.
        EXPECT_EQ (naturalCompare (b, a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (NaturalCompare, LocaleFromTheEnvironment)
{
    // The one-byte text stands for a variable that was not set, so that restore can tell it from
    // one set to an empty text.
    auto keep = [] (const char* name) { auto* v = std::getenv (name); return v != nullptr ? std::string (v) : std::string ("\x01"); };
    auto restore = [] (const char* name, const std::string& v) { if (v == "\x01") unsetenv (name); else setenv (name, v.c_str(), 1); };
    auto all = keep ("LC_ALL"), collate = keep ("LC_COLLATE"), lang = keep ("LANG");

    // LC_ALL goes before LC_COLLATE and that before LANG, with an empty value passed over like an
    // unset one. A "C" in LC_ALL still wins, so the French LANG beside it is not used and the name
    // is empty.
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

TEST (NaturalCompare, SortKeysOrderAsTheComparisonDoes)
{
    const char* utf8[] = { "", "2.flac", "10.flac", "track 9", "Track 10", "abc", "ABC", "cafe", "caf\xc3\xa9", "Zebra", "\xc3\x84rger", "Aerger", "a1b2", "a1b10", "  leading", "x", "\xe6\x97\xa5\xe6\x9c\xac", "\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0", "007", "7", "1e3", "-5", "\xf0\x9f\x8e\xb5 song" };
    juce::StringArray texts;

    for (auto* t : utf8)
        texts.add (juce::String (juce::CharPointer_UTF8 (t)));

    // Long enough to need a second pass of the key buffer.
    texts.add (juce::String::repeatedString ("Long title ", 40) + "2");
    // Both long texts share 440 characters and differ only in the number after them, so a key cut
    // short would make them equal instead of putting 2 before 10.
    texts.add (juce::String::repeatedString ("Long title ", 40) + "10");

    std::vector<std::string> keys ((size_t) texts.size());

    for (int i = 0; i < texts.size(); ++i)
        ASSERT_TRUE (naturalSortKey (texts[i], keys[(size_t) i]));

    for (int i = 0; i < texts.size(); ++i)
        for (int j = 0; j < texts.size(); ++j)
        {
            const auto& a = keys[(size_t) i];
            const auto& b = keys[(size_t) j];
            // Equal texts such as "abc" and "ABC" need identical keys, not just neighbouring ones,
            // because the comparison gives 0 for them.
            EXPECT_EQ (a < b ? -1 : (b < a ? 1 : 0), naturalCompare (texts[i], texts[j])) << texts[i] << " vs " << texts[j];
        }
}
