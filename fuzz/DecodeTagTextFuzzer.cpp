/*
 * Decodes the input as tag text in an encoding chosen by its first byte, then checks the result's
 * length, trimming, runs of combining marks and code points.
 */
#include "fuzz/FuzzSupport.h"
#include "tags/TagText.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    // The first byte picks the encoding: -1 to 3, the ones the parsers pass.
    const int encoding = data[0] % 5 - 1;
    // A first byte of 7 gives 7 % 5 - 1 = 1. A one-byte input decodes an empty text.
    auto text = ovrinplayer::decodeTagText (data + 1, size - 1, encoding);

    ovrinfuzz::check (text.length() <= 256, "at most 256 code points");
    ovrinfuzz::check (text == text.trim(), "trimmed");

    int run = 0;

    for (auto c : text)
    {
        const bool mark = (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
                          || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
        // Any other character resets the count, so only a fourth mark in succession fails.
        run = mark ? run + 1 : 0;
        ovrinfuzz::check (run <= 3, "no more than three combining marks in a row");
        ovrinfuzz::check (c != 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff), "valid code points");
    }

    return 0;
}
