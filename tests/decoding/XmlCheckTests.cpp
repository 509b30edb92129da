#include "decoding/ContainerScan.h"

#include <gtest/gtest.h>

using ovrinplayer::reader_detail::isSafeXml;

namespace
{
std::string repeat (const std::string& s, int n)
{
    std::string out;

    for (int i = 0; i < n; ++i)
        out += s;

    return out;
}

std::string nested (int depth) { return repeat ("<a>", depth) + "x" + repeat ("</a>", depth); }
} // namespace

TEST (XmlCheck, AcceptsAndRefuses)
{
    const struct
    {
        std::string text;
        bool safe;
    } cases[] = {
        { "", true },
        { "<?xml version=\"1.0\"?><BWFXML><NOTE a=\"1\" b='2'>text &amp; more</NOTE></BWFXML>", true },
        { nested (64), true },
        { nested (65), false },
        { repeat ("<a></a>", 200), true }, // siblings do not nest
        { repeat ("<a/>", 200), true },    // empty elements do not nest
        { "<a x='>'/>", false },           // '>' inside a quoted value
        { "<a x=\"<\"/>", false },         // '<' inside a quoted value
        { "<a <b>", false },               // '<' inside a tag
        { "<a", false },                   // tag never closed
        { "<a x='1", false },              // quote never closed
        { "<!-- open comment", false },
        { "<!-->", false }, // the comment's end may not overlap its start
        { "<!-- a -- b --><a/>", true },
        { "<![CDATA[ <not> <a tag> ]]><a/>", true },
        { "<![CDATA[ never ends", false },
        { "<?pi never ends", false },
        { "<!DOCTYPE x><x/>", false },
        { "<!ENTITY a 'b'>", false },
        { repeat ("&a;", 4096), true },
        { repeat ("&a;", 4097), false },
        { "</a></a></a>" + nested (64), true }, // depth never goes below zero
    };

    for (auto& c : cases)
        EXPECT_EQ (isSafeXml (c.text.data(), c.text.size()), c.safe) << c.text.substr (0, 60);
}
