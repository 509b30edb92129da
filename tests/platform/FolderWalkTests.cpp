#include "platform/FolderWalk.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (FolderWalk, TellsUtf8FromOtherBytes)
{
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        { "plain ascii", true },
        { "caf\xc3\xa9", true },                       // é
        { "\xe2\x82\xac and \xf0\x9f\x8e\xb5", true }, // euro sign, a musical note
        { "caf\xe9", false },                          // Latin-1 é
        { "\xc3", false },                             // cut short
        { "\xc0\xaf", false },                         // overlong "/"
        { "\xed\xa0\x80", false },                     // a surrogate
        { "\xf4\x90\x80\x80", false },                 // past the last code point
        { "\xff", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ovrinplayer::platform::isValidUtf8 (c.text, std::strlen (c.text)), c.valid) << c.text;
}
