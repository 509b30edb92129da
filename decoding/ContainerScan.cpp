/*
 * Decides whether a RIFF, RF64 or AIFF file goes on to a decoder, by walking its chunk headers and
 * testing the chunks whose contents could mislead one. scanContainer drives the walk: it seeks to
 * each header, clamps the declared size to the file and calls the format checks with the stream
 * just past that header. A helper that answers false refuses the whole file, and the two format
 * checks also fill ContainerInfo. Embedded XML goes through isSafeXml, which scans the text
 * without building a tree. A file of these kinds is accepted only when the walk ends having met
 * both a format chunk and an audio chunk.
 */
#include "decoding/ContainerScan.h"

#include <algorithm>
#include <cstring>

namespace ovrinplayer::reader_detail
{
namespace
{
    constexpr int maxChunks = 4096;
    constexpr int maxAdtlEntries = 65537;
    constexpr juce::int64 maxMetadataChunk = 1048576;

    bool idIs (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

    juce::uint32 readU32 (const char* p, bool bigEndian)
    {
        auto* u = reinterpret_cast<const juce::uint8*> (p);
        return bigEndian ? juce::ByteOrder::bigEndianInt (u) : juce::ByteOrder::littleEndianInt (u);
    }

    juce::uint16 readU16 (const char* p, bool bigEndian)
    {
        auto* u = reinterpret_cast<const juce::uint8*> (p);
        return bigEndian ? juce::ByteOrder::bigEndianShort (u) : juce::ByteOrder::littleEndianShort (u);
    }

    juce::uint64 readU64LE (const char* p)
    {
        return juce::ByteOrder::littleEndianInt64 (p);
    }

    bool readExactly (juce::InputStream& in, void* dest, int numBytes)
    {
        return in.read (dest, numBytes) == numBytes;
    }

    bool validRate (double rate) { return rate >= 4000.0 && rate <= 384000.0; }
    bool validBits (int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

    bool checkWaveFormat (juce::InputStream& in, juce::int64 k, ContainerInfo& info, bool mp3Name)
    {
        if (k < 16)
            return false;

        // Zeroed so that fields the file cuts off read as 0 instead of leftover memory; a format
        // tag of 0 is then refused.
        char fmt[40] = {};
        auto toRead = (int) juce::jmin<juce::int64> (k, 40);

        if (in.read (fmt, toRead) < 16)
            return false;

        auto tag = readU16 (fmt, false);
        auto channels = (int) readU16 (fmt + 2, false);
        auto rate = (double) readU32 (fmt + 4, false);
        auto blockAlign = (int) readU16 (fmt + 12, false);
        auto bits = (int) readU16 (fmt + 14, false);

        // An extensible header has 0xfffe as its tag and keeps the real one in the first two bytes
        // of the sub-format at offset 24, hence the need for 26 bytes.
        if (tag == 0xfffe && k >= 26)
            tag = readU16 (fmt + 24, false);

        if (channels < 1 || channels > 8 || ! validRate (rate))
            return false;

        // Accepted ahead of the depth and block size tests, which compressed audio does not meet;
        // bytesPerFrame is not set on this path.
        if (mp3Name && (tag == 0x50 || tag == 0x55))
        {
            info.mpegInWave = true;
            return true;
        }

        // Tag 1 is integer PCM and tag 3 is float. A block must be exactly one packed frame:
        // stereo at 24 bits needs 2 * 24 / 8 = 6 bytes.
        if ((tag != 1 && tag != 3) || ! validBits (bits) || blockAlign != channels * bits / 8)
            return false;

        info.bytesPerFrame = blockAlign;
        return true;
    }

    bool checkAiffCommon (juce::InputStream& in, juce::int64 k, ContainerInfo& info, bool isAifc)
    {
        if (k < 18)
            return false;

        char comm[22] = {};
        auto toRead = (int) juce::jmin<juce::int64> (k, 22);

        if (in.read (comm, toRead) < 18)
            return false;

        auto channels = (int) readU16 (comm, true);
        auto bits = (int) readU16 (comm + 6, true);
        // The rate is an 80-bit extended float: a sign bit, masked off here, a 15-bit exponent
        // biased by 16383 and a 64-bit mantissa whose top bit is worth 1. Taking the mantissa as
        // an integer costs another 63, so the bias becomes 16446. For 44100 the exponent is 16398
        // and the mantissa is 0xAC44 shifted left by 48; 16398 - 16446 = -48 undoes that shift.
        auto exponent = (int) (readU16 (comm + 8, true) & 0x7fff);
        auto mantissa = juce::ByteOrder::bigEndianInt64 (comm + 10);
        auto rate = std::ldexp ((double) mantissa, exponent - 16446);

        if (channels < 1 || channels > 8 || ! validRate (rate) || ! validBits (bits))
            return false;

        // AIFC adds a four-byte compression id after the 18 common bytes. Only uncompressed kinds
        // pass, since bytesPerFrame below assumes packed samples.
        if (isAifc && k >= 22)
        {
            auto* c = comm + 18;

            if (! (idIs (c, "NONE") || idIs (c, "twos") || idIs (c, "sowt") || idIs (c, "fl32") || idIs (c, "FL32")))
                return false;
        }

        info.bytesPerFrame = channels * bits / 8;
        return true;
    }

    // Steps through the entries of an adtl list whose header starts at chunk and whose body is k
    // bytes. Entries begin 12 bytes in, past the LIST id, the size and the list type.
    bool checkAdtlList (juce::InputStream& in, juce::int64 chunk, juce::int64 k)
    {
        auto listEnd = chunk + 8 + k;
        auto sub = chunk + 12;
        int entries = 0;

        while (sub + 8 <= listEnd)
        {
            if (++entries > maxAdtlEntries)
                return false;

            char header[8];

            if (! in.setPosition (sub) || ! readExactly (in, header, 8))
                return false;

            auto size = (juce::int64) readU32 (header + 4, false);

            if (size > listEnd - sub - 8)
                return false;

            // A label or note opens with a four-byte cue id, so a smaller size would make its text
            // length negative.
            if ((idIs (header, "labl") || idIs (header, "note")) && size < 4)
                return false;

            if (idIs (header, "ltxt") && size < 20)
                return false;

            // Entries are padded to even lengths: a size of 7 advances by 8 + 7 + 1 = 16.
            sub += 8 + size + (size & 1);
        }

        return true;
    }

    // The framework's UTF-8 iteration skips a lead byte's continuation bytes without looking at
    // them, so a broken sequence near the end of the text walks past its terminator.
    bool isWellFormedUtf8 (const char* text, size_t length)
    {
        for (size_t i = 0; i < length;)
        {
            auto lead = (juce::uint8) text[i++];

            if (lead < 0x80)
                continue;

            // The lead byte fixes how many continuation bytes follow. A stray continuation byte,
            // 0xc0, 0xc1 and anything above 0xf4 give 0 and are refused. A text ending in 0xc3
            // fails as well, since it needs 1 more byte and 0 are left.
            auto extra = lead >= 0xc2 && lead <= 0xdf ? 1 : (lead >= 0xe0 && lead <= 0xef ? 2 : (lead >= 0xf0 && lead <= 0xf4 ? 3 : 0));

            if (extra == 0 || length - i < (size_t) extra)
                return false;

            for (auto end = i + (size_t) extra; i < end; ++i)
                if (((juce::uint8) text[i] & 0xc0) != 0x80)
                    return false;
        }

        return true;
    }

    // The framework's parser takes everything from an ampersand to the next semicolon as one
    // reference, and steps one character past a broken numeric one, so each reference must end
    // without taking markup, a quote or the end of the text with it.
    bool referenceEndsCleanly (const char* text, size_t length, size_t ampersand)
    {
        // Past the end this gives zero, which is neither a digit nor a semicolon, so the numeric
        // checks below need no bounds of their own.
        auto at = [&] (size_t k) { return k < length ? text[k] : '\0'; };
        auto k = ampersand + 1;

        if (at (k) == '#')
        {
            auto hex = at (k + 1) == 'x' || at (k + 1) == 'X';
            auto maxDigits = hex ? 8 : 12;
            k += hex ? 2 : 1;

            if (! hex && (at (k) < '0' || at (k) > '9'))
                return true; // refused on the spot, nothing taken

            // Stops at the first character that is no digit, or at the limit, and the semicolon
            // must stand right there: twelve decimal digits pass, a thirteenth is refused.
            for (int digits = 0; digits < maxDigits; ++digits, ++k)
                if (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) at (k)) < 0 : (at (k) < '0' || at (k) > '9'))
                    break;

            return at (k) == ';';
        }

        // A named one runs to the next semicolon; without one the parser stops there.
        auto end = k;

        while (end < length && text[end] != 0 && text[end] != ';')
            ++end;

        if (end >= length || text[end] != ';')
            return true;

        // In 'fish & <b>x</b>;' the reference would run to the semicolon and swallow the tags, so
        // it is refused.
        for (; k < end; ++k)
            if (text[k] == '<' || text[k] == '>' || text[k] == '"' || text[k] == '\'')
                return false;

        return true;
    }

    /** The framework reads an AIFF "cate" chunk's tags by looking at three bytes wherever one may
        start and taking a valid one's text, to the first zero or the chunk's end, as UTF-8, with
        neither bounded by the chunk. Walks the same way and says whether both stay inside.
    */
    bool cateTagsStayInside (const juce::uint8* d, size_t n)
    {
        // A UTF-8 sequence begun in the last three bytes is read on past them.
        for (auto i = n > 3 ? n - 3 : 0; i < n; ++i)
            if (d[i] >= 0xc0)
                return false;

        const auto isLower = [&] (size_t p) { return d[p] >= 'a' && d[p] <= 'z'; };
        const auto isTag = [&] (size_t p) { return p + 3 <= n && d[p] >= 'A' && d[p] <= 'Z' && isLower (p + 1) && isLower (p + 2); };

        static const char* const genres[] = { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic", "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental", "Other Genre" };

        for (size_t p = 0; p < n;)
        {
            // Each of the three bytes is looked at only when those before it pass.
            if (d[p] >= 'A' && d[p] <= 'Z' && (p + 1 >= n || (isLower (p + 1) && p + 2 >= n)))
                return false;

            auto isGenre = false;

            if (isTag (p))
            {
                const auto* text = reinterpret_cast<const char*> (d + p);
                const auto length = (size_t) (std::find (d + p, d + n, 0) - (d + p));

                for (auto* genre : genres)
                    isGenre = isGenre || (std::strlen (genre) == length && std::memcmp (genre, text, length) == 0);
            }

            // A known genre name takes a step of 118 bytes, everything else 50. 'Jazz' followed by
            // a zero at p = 0 matches with length 4, so the walk goes on at 118.
            p += isGenre ? 118 : 50;

            if (p < n && d[p] == 0)
            {
                // On a zero byte a tag is looked for 50, 118 and then 168 bytes further on. If
                // none is there p stays put, and the next round moves it on by 50.
                if (p + 52 < n && isTag (p + 50))
                    p += 50;
                else if (p + 120 < n && isTag (p + 118))
                    p += 118;
                else if (p + 170 < n && isTag (p + 168))
                    p += 168;
            }
        }

        return true;
    }
} // namespace

// info is filled as chunks are met, so after a refusal it may hold values from chunks already
// passed. mp3Name lets a WAVE with an MPEG format tag through.
bool scanContainer (juce::InputStream& in, juce::int64 fileSize, ContainerInfo& info, bool mp3Name)
{
    char header[12];

    if (in.read (header, 12) < 12)
        return true;

    if (idIs (header, "BW64"))
        return false;

    auto isRf64 = idIs (header, "RF64") && idIs (header + 8, "WAVE");
    auto isWave = isRf64 || (idIs (header, "RIFF") && idIs (header + 8, "WAVE"));
    auto isAiff = idIs (header, "FORM") && (idIs (header + 8, "AIFF") || idIs (header + 8, "AIFC"));
    auto isAifc = isAiff && idIs (header + 8, "AIFC");

    if (! isWave && ! isAiff)
        return true;

    auto bigEndian = isAiff;
    // The stored size leaves out the first 8 bytes of the file, hence the added 8. One larger than
    // the file, such as 0xffffffff, falls back to the file's length.
    auto end = juce::jmin (fileSize, (juce::int64) readU32 (header + 4, bigEndian) + 8);
    juce::int64 chunk = 12;
    juce::uint64 ds64DataSize = 0;

    if (isRf64)
    {
        char ds64[36];

        if (! readExactly (in, ds64, 36) || ! idIs (ds64, "ds64"))
            return false;

        auto ds64Size = (juce::int64) readU32 (ds64 + 4, false);

        if (ds64Size < 28)
            return false;

        auto riffSize = readU64LE (ds64 + 8);
        // Compared as unsigned before the cast, so that a huge size neither turns negative nor
        // overflows when 8 is added.
        end = riffSize >= (juce::uint64) fileSize ? fileSize : juce::jmin (fileSize, (juce::int64) riffSize + 8);
        ds64DataSize = readU64LE (ds64 + 16);
        // The file header takes 12 bytes and the ds64 chunk header 8, so a ds64 body of 28 puts
        // the next chunk at 48.
        chunk = 20 + ds64Size + (ds64Size & 1);
    }

    if (chunk + 8 > end)
        return false;

    auto formatKnown = false;
    auto payloadKnown = false;

    for (int count = 0;; ++count)
    {
        if (count >= maxChunks)
            return false;

        char chunkHeader[8];

        if (! in.setPosition (chunk) || ! readExactly (in, chunkHeader, 8))
            return false;

        auto isData = isWave ? idIs (chunkHeader, "data") : idIs (chunkHeader, "SSND");
        auto size = (juce::uint64) readU32 (chunkHeader + 4, bigEndian);

        if (isRf64 && isData && ds64DataSize > 0)
            size = ds64DataSize;

        // Cannot be negative: chunk + 8 has been checked against end, and end is at most fileSize.
        auto room = fileSize - (chunk + 8);
        auto k = size >= (juce::uint64) room ? room : (juce::int64) size;

        if (isWave && idIs (chunkHeader, "fmt "))
        {
            if (! checkWaveFormat (in, k, info, mp3Name))
                return false;

            formatKnown = true;
        }
        else if (isAiff && idIs (chunkHeader, "COMM"))
        {
            if (! checkAiffCommon (in, k, info, isAifc))
                return false;

            formatKnown = true;
        }
        else if (isAiff && (idIs (chunkHeader, "COMT") || idIs (chunkHeader, "MARK")))
        {
            // Every comment and every marker takes at least 8 bytes. A count beyond the chunk has
            // the decoder read on into the audio, making metadata of it for a long while.
            juce::uint8 entries[2];

            if (k < 2 || k > maxMetadataChunk || ! readExactly (in, entries, 2) || ((entries[0] << 8) | entries[1]) * 8 + 2 > k)
                return false;
        }
        else if (isData)
        {
            // An SSND chunk opens with 8 bytes of offset and block size, which are not audio; one
            // shorter than that counts as 0.
            info.dataBytes = juce::jmax ((juce::int64) 0, isWave ? k : k - 8);
            payloadKnown = true;
        }
        else if (isWave && (idIs (chunkHeader, "iXML") || idIs (chunkHeader, "axml")))
        {
            if (k > maxMetadataChunk)
                return false;

            // The spare byte keeps the block from being empty when k is 0. No terminator is
            // written there, so the text is passed on with its length.
            juce::HeapBlock<char> text ((size_t) k + 1);

            if (! readExactly (in, text.get(), (int) k) || ! isSafeXml (text.get(), (size_t) k))
                return false;
        }
        else if (isWave && idIs (chunkHeader, "LIST") && k >= 4)
        {
            if (k > maxMetadataChunk)
                return false;

            char listType[4];

            if (! readExactly (in, listType, 4))
                return false;

            if (idIs (listType, "adtl") && ! checkAdtlList (in, chunk, k))
                return false;
        }
        else if (isAiff && idIs (chunkHeader, "cate"))
        {
            juce::HeapBlock<juce::uint8> body ((size_t) juce::jmax ((juce::int64) 1, k));

            // The first four bytes are passed over before the tags.
            if (k < 4 || k > 4096 || ! readExactly (in, body.get(), (int) k) || ! cateTagsStayInside (body.get() + 4, (size_t) k - 4))
                return false;
        }
        else
        {
            static const char* const cappedIds[] = { "cue ", "smpl", "inst", "bext", "MARK", "INST", "COMT" };

            // The framework allocates some of these by the size they declare, read or not, so a
            // few bytes declaring gigabytes must not reach it.
            if (size > (juce::uint64) maxMetadataChunk)
                for (auto* id : cappedIds)
                    if (idIs (chunkHeader, id))
                        return false;
        }

        chunk += 8 + k + (k & 1);

        if (chunk + 8 > end)
            return formatKnown && payloadKnown;
    }
}

// Works in a single pass: comments and CDATA are skipped whole, while tags are walked character by
// character. Nesting is only counted; element names are not compared.
bool isSafeXml (const char* text, size_t length)
{
    constexpr int maxEntities = 4096;
    constexpr int maxDepth = 64;

    auto startsWith = [&] (size_t i, const char* s) {
        auto n = std::strlen (s);
        return i + n <= length && std::memcmp (text + i, s, n) == 0;
    };

    // Position just past the next occurrence of the terminator at or after 'from', or 0 if none.
    auto findEnd = [&] (size_t from, const char* terminator) -> size_t {
        auto n = std::strlen (terminator);

        for (auto i = from; i + n <= length; ++i)
        {
            auto* hit = static_cast<const char*> (std::memchr (text + i, terminator[0], length - i));

            if (hit == nullptr)
                return 0;

            // Jumps to the candidate; if the rest does not match, the loop goes on from the next
            // byte, so ']]]>' matches from its second bracket.
            i = (size_t) (hit - text);

            if (i + n <= length && std::memcmp (text + i, terminator, n) == 0)
                return i + n;
        }

        return 0;
    };

    if (! isWellFormedUtf8 (text, length))
        return false;

    int entities = 0;
    int depth = 0;
    size_t i = 0;

    while (i < length)
    {
        auto c = text[i];

        if (c == '&')
        {
            if (++entities > maxEntities || ! referenceEndsCleanly (text, length, i))
                return false;

            ++i;
            continue;
        }

        if (c != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (i, "<?"))
        {
            // Inside an element the framework's parser steps back over a processing instruction
            // that text follows, and loops for ever.
            if (depth > 0 || (i = findEnd (i + 2, "?>")) == 0)
                return false;

            continue;
        }

        if (startsWith (i, "<!--"))
        {
            // Searching from 4 characters on keeps the opening dashes from serving as the closing
            // ones: a lone '<!-->' is unclosed and refused.
            if ((i = findEnd (i + 4, "-->")) == 0)
                return false;

            continue;
        }

        if (startsWith (i, "<![CDATA["))
        {
            if ((i = findEnd (i + 9, "]]>")) == 0)
                return false;

            continue;
        }

        // Comments and CDATA have been dealt with above, so what reaches this test is a
        // declaration such as DOCTYPE, which could define entities.
        if (startsWith (i, "<!"))
            return false;

        auto closing = startsWith (i, "</");
        char quote = 0;
        auto j = i + 1;

        for (;; ++j)
        {
            if (j >= length)
                return false;

            auto t = text[j];

            // Past a character that it cannot take in a tag, the parser reads the rest as text.
            if (t == '&' && ! referenceEndsCleanly (text, length, j))
                return false;

            if (quote != 0)
            {
                // Stricter than XML itself, which allows a bare '>' inside a quoted value.
                if (t == '<' || t == '>')
                    return false;

                if (t == quote)
                    quote = 0;
            }
            else if (t == '"' || t == '\'')
            {
                quote = t;
            }
            else if (t == '<')
            {
                return false;
            }
            else if (t == '>')
            {
                break;
            }
        }

        // '<a>' raises the depth, '</a>' lowers it and '<a/>' leaves it alone. Stopping at 0
        // matters: surplus closing tags would otherwise push the depth negative and let later
        // elements nest beyond the limit.
        if (closing)
            depth = juce::jmax (0, depth - 1);
        else if (text[j - 1] != '/' && ++depth > maxDepth)
            return false;

        i = j + 1;
    }

    return true;
}
} // namespace ovrinplayer::reader_detail
