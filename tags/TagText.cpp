/*
 * Turns raw tag bytes into a short string in two passes. decodeTagText first picks one of three
 * decoders, each of which appends code points to a vector and stops at a zero. It then copies them
 * to a second vector, leaving out a leading byte-order mark and excess combining marks, up to the
 * length limit. Malformed UTF-16 yields replacement characters, while malformed UTF-8 can make
 * decodeUtf8 fail, and the bytes are then read again as Windows-1252.
 */
#include "TagText.h"

#include <vector>

namespace ovrinplayer
{
namespace
{
    constexpr size_t maxInputBytes = 65536;
    constexpr size_t maxCodePoints = 256;
    constexpr int maxCombiningRun = 3;
    constexpr juce::juce_wchar replacement = 0xfffd;

    using CodePoints = std::vector<juce::juce_wchar>;

    // Reads two bytes at a time and ignores an odd last byte. A byte-order mark overrides the
    // order the caller asked for and is not passed on.
    void decodeUtf16 (const juce::uint8* bytes, size_t size, bool bigEndian, CodePoints& out)
    {
        size_t pos = 0;

        if (size >= 2)
        {
            if (bytes[0] == 0xfe && bytes[1] == 0xff)
            {
                bigEndian = true;
                pos = 2;
            }
            else if (bytes[0] == 0xff && bytes[1] == 0xfe)
            {
                bigEndian = false;
                pos = 2;
            }
        }

        auto unitAt = [&] (size_t p) -> juce::uint32 {
            return bigEndian ? (juce::uint32) ((bytes[p] << 8) | bytes[p + 1])
                             : (juce::uint32) ((bytes[p + 1] << 8) | bytes[p]);
        };

        while (pos + 2 <= size)
        {
            auto unit = unitAt (pos);
            pos += 2;

            if (unit == 0)
                break;

            if (unit >= 0xd800 && unit <= 0xdbff)
            {
                if (pos + 2 <= size)
                {
                    auto low = unitAt (pos);

                    // The second unit is consumed only when it completes a pair, as 0xd83d 0xde00
                    // gives 0x1f600. Otherwise it stays for the next round.
                    if (low >= 0xdc00 && low <= 0xdfff)
                    {
                        pos += 2;
                        out.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                        continue;
                    }
                }

                out.push_back (replacement);
            }
            else if (unit >= 0xdc00 && unit <= 0xdfff)
            {
                out.push_back (replacement);
            }
            else
            {
                out.push_back ((juce::juce_wchar) unit);
            }
        }
    }

    /** Strict UTF-8 up to the first zero byte; false when the bytes are not UTF-8. */
    bool decodeUtf8 (const juce::uint8* bytes, size_t size, CodePoints& out)
    {
        size_t end = 0;

        while (end < size && bytes[end] != 0)
            ++end;

        bool decodedMultiByte = false;
        size_t pos = 0;

        while (pos < end)
        {
            auto lead = bytes[pos];
            int extra = 0;
            juce::uint32 value = 0;

            if (lead < 0x80)
            {
                out.push_back ((juce::juce_wchar) lead);
                ++pos;
                continue;
            }

            // The lead byte gives the number of continuation bytes and the top bits of the value:
            // 0xc3 0xa9 gives 3, then (3 << 6) | 0x29 = 0xe9.
            if ((lead & 0xe0) == 0xc0)
            {
                extra = 1;
                value = lead & 0x1fu;
            }
            else if ((lead & 0xf0) == 0xe0)
            {
                extra = 2;
                value = lead & 0x0fu;
            }
            else if ((lead & 0xf8) == 0xf0)
            {
                extra = 3;
                value = lead & 0x07u;
            }
            else
            {
                return false;
            }

            auto available = end - pos - 1;

            if (available < (size_t) extra)
            {
                // Cut off by the end of the field: a tagger's truncation of real UTF-8 is dropped,
                // a lone high byte means the text was never UTF-8.
                for (size_t i = 1; i <= available; ++i)
                    if ((bytes[pos + i] & 0xc0) != 0x80)
                        return false;

                // A final 0xe9 after plain ASCII returns false and is read as Windows-1252; after
                // an earlier multi-byte character it is dropped.
                return decodedMultiByte || available > 0;
            }

            for (int i = 1; i <= extra; ++i)
            {
                auto c = bytes[pos + (size_t) i];

                if ((c & 0xc0) != 0x80)
                    return false;

                value = (value << 6) | (c & 0x3fu);
            }

            // Three bytes can spell a surrogate, as 0xed 0xa0 0x80 gives 0xd800, which is no
            // character by itself.
            if ((value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
                value = replacement;

            out.push_back ((juce::juce_wchar) value);
            decodedMultiByte = true;
            pos += (size_t) extra + 1;
        }

        return true;
    }

    void decodeWindows1252 (const juce::uint8* bytes, size_t size, CodePoints& out)
    {
        // 0x80 to 0x9f; zero marks the five bytes the code page leaves undefined.
        static constexpr juce::uint16 high[32] = {
            0x20ac,
            0,
            0x201a,
            0x0192,
            0x201e,
            0x2026,
            0x2020,
            0x2021,
            0x02c6,
            0x2030,
            0x0160,
            0x2039,
            0x0152,
            0,
            0x017d,
            0,
            0,
            0x2018,
            0x2019,
            0x201c,
            0x201d,
            0x2022,
            0x2013,
            0x2014,
            0x02dc,
            0x2122,
            0x0161,
            0x203a,
            0x0153,
            0,
            0x017e,
            0x0178
        };

        for (size_t i = 0; i < size && bytes[i] != 0; ++i)
        {
            auto b = bytes[i];

            // Outside this range the code page equals Latin-1, so a byte is its own code point.
            if (b >= 0x80 && b <= 0x9f)
                out.push_back (high[b - 0x80] != 0 ? (juce::juce_wchar) high[b - 0x80] : replacement);
            else
                out.push_back ((juce::juce_wchar) b);
        }
    }

    // Covers the Unicode blocks set aside for combining marks. Marks in other blocks count as
    // ordinary characters and reset the run.
    bool isCombiningMark (juce::juce_wchar c)
    {
        return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
               || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
    }
} // namespace

juce::String decodeTagText (const juce::uint8* bytes, size_t size, int encoding)
{
    if (bytes == nullptr || size == 0)
        return {};

    // Bounds both the reserve and the decoding below.
    size = juce::jmin (size, maxInputBytes);

    CodePoints decoded;
    decoded.reserve (size);

    if (encoding == 1 || encoding == 2)
    {
        decodeUtf16 (bytes, size, encoding == 2, decoded);
    }
    else if (encoding == 0 || ! decodeUtf8 (bytes, size, decoded))
    {
        // A failed UTF-8 attempt may have left the code points before the bad byte, which would
        // then appear twice.
        decoded.clear();
        decodeWindows1252 (bytes, size, decoded);
    }

    // decodeUtf16 has already consumed its own mark; the UTF-8 form, 0xef 0xbb 0xbf, arrives here
    // as 0xfeff.
    size_t start = (! decoded.empty() && decoded.front() == 0xfeff) ? 1 : 0;

    CodePoints kept;
    kept.reserve (juce::jmin (decoded.size(), maxCodePoints) + 1);
    int combiningRun = 0;

    for (size_t i = start; i < decoded.size() && kept.size() < maxCodePoints; ++i)
    {
        auto c = decoded[i];

        if (isCombiningMark (c))
        {
            // Dropped marks do not count towards the 256, so a long run of them cannot crowd out
            // the text after it.
            if (++combiningRun > maxCombiningRun)
                continue;
        }
        else
        {
            combiningRun = 0;
        }

        kept.push_back (c);
    }

    // The UTF-32 pointer finds the end of the text by this zero.
    kept.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (kept.data()))).trim();
}
} // namespace ovrinplayer
