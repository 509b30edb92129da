/*
 * Checks decodeTagText, which turns raw tag bytes and an encoding number into a trimmed,
 * length-limited string. One table covers the choice of encoding and the handling of broken input;
 * a second test covers the limits on length, combining marks and bytes examined. Expected texts
 * are written as UTF-8 escapes, so they do not depend on the source file's encoding.
 */
#include "tags/TagText.h"

#include "TagFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrinplayer;
using ovrintest::Bytes;
using ovrintest::tags::bytesOf;

juce::String decode (const Bytes& bytes, int encoding)
{
    return decodeTagText (bytes.data(), bytes.size(), encoding);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

TEST (TagText, DecodesEachEncoding)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        int encoding;
        juce::String expected;
    };

    // Encodings 0 to 3 are the ID3v2 numbers, and -1 stands for text of unknown encoding, tried as
    // UTF-8 first. In the surrogate case the little-endian units are D83C and DFB5, which combine
    // to U+1F3B5. A sequence cut after two of its three bytes, E2 82, is dropped, but a lone lead
    // byte C3 at the end makes the whole text Windows-1252.
    const Case cases[] = {
        { "UTF-16 without a mark is little-endian", { 'C', 0, 'a', 0, 'f', 0, 0xe9, 0 }, 1, utf8 ("Caf\xc3\xa9") },
        { "a big-endian mark wins under encoding 1", { 0xfe, 0xff, 0, 'A', 0, 'b' }, 1, "Ab" },
        { "a little-endian mark wins under encoding 2", { 0xff, 0xfe, 'A', 0, 'b', 0 }, 2, "Ab" },
        { "UTF-16BE without a mark", { 0, 'O', 0, 'k', 0x04, 0x16 }, 2, utf8 ("Ok\xd0\x96") },
        { "UTF-16 stops at a zero unit", { 'A', 0, 0, 0, 'B', 0 }, 1, "A" },
        { "a surrogate pair is one code point", { 0x3c, 0xd8, 0xb5, 0xdf }, 1, utf8 ("\xf0\x9f\x8e\xb5") },
        { "an unpaired surrogate is replaced", { 0x3c, 0xd8, 'x', 0 }, 1, utf8 ("\xef\xbf\xbdx") },
        { "an odd last byte is ignored", { 'A', 0, 'B' }, 1, "A" },
        { "valid UTF-8", bytesOf ("Bj\xc3\xb6rk \xe2\x80\x94 \xe6\x97\xa5"), 3, utf8 ("Bj\xc3\xb6rk \xe2\x80\x94 \xe6\x97\xa5") },
        { "not UTF-8 falls back to Windows-1252", { 'C', 'a', 'f', 0xe9 }, -1, utf8 ("Caf\xc3\xa9") },
        { "encoding 0 never tries UTF-8", { 0xc3, 0xa9 }, 0, utf8 ("\xc3\x83\xc2\xa9") },
        { "Windows-1252's own letters", { 0x80, 0x8a, 0x93, 'x', 0x94, 0x9f }, 0, utf8 ("\xe2\x82\xac\xc5\xa0\xe2\x80\x9cx\xe2\x80\x9d\xc5\xb8") },
        { "undefined Windows-1252 bytes are replaced", { 'a', 0x81, 0x8d, 0x8f, 0x90, 0x9d }, 0, utf8 ("a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") },
        { "a cut sequence after UTF-8 is dropped", { 0xc3, 0xa9, 0xe2, 0x82 }, 3, utf8 ("\xc3\xa9") },
        { "a cut sequence of continuations is dropped", { 'a', 0xe2, 0x82 }, 3, "a" },
        { "a lone lead byte at the end is not UTF-8", { 'a', 0xc3 }, 3, utf8 ("a\xc3\x83") },
        { "a surrogate in UTF-8 is replaced", { 0xed, 0xa0, 0x80 }, 3, utf8 ("\xef\xbf\xbd") },
        { "text stops at the first zero byte", { 'a', 'b', 0, 'c' }, -1, "ab" },
        { "one leading byte-order mark goes", { 0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 'x' }, 3, utf8 ("\xef\xbb\xbfx") },
        { "white space is trimmed", { ' ', '\t', 'x', ' ', '\n' }, 3, "x" },
        { "no bytes", {}, 3, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (decode (c.bytes, c.encoding), c.expected) << c.what;
}

TEST (TagText, LimitsLengthAndCombiningRuns)
{
    Bytes longTitle (1000, 'x');
    EXPECT_EQ (decode (longTitle, 3).length(), 256);

    // A letter with ten combining accents keeps three of them, in each of the combining ranges.
    for (juce::juce_wchar mark : { 0x0301, 0x1ab0, 0x1dc0, 0x20d0, 0xfe20 })
    {
        juce::String text ("e");

        for (int i = 0; i < 10; ++i)
            text += juce::String::charToString (mark);

        text += "f";
        auto raw = text.toUTF8();
        // The size of the UTF-8 pointer includes the terminating zero, hence the minus one. The
        // pointer looks into text, which must stay unchanged until the bytes are copied.
        Bytes bytes (raw.getAddress(), raw.getAddress() + raw.sizeInBytes() - 1);
        auto expected = "e" + juce::String::repeatedString (juce::String::charToString (mark), 3) + "f";
        EXPECT_EQ (decode (bytes, 3), expected) << (int) mark;
    }

    // Beyond 64 KiB nothing is looked at.
    Bytes huge (70000, 'a');
    // Index 65536 is the first byte past 64 KiB.
    huge[65536] = 0xff; // would turn the text into Windows-1252 if it were seen
    EXPECT_EQ (decode (huge, -1), juce::String::repeatedString ("a", 256));
}
} // namespace
