/*
 * Finds a program's version by walking its ELF program headers on disk, without loading or running
 * it. fileVersion checks the file header, then hands each note segment to versionFromNotes until
 * one yields a version. Offsets and sizes come from the file itself, so they are checked before
 * they are used, and a file that does not fit gives an empty string. The path functions stand
 * apart and work on text alone.
 */
#include "ProgramVersion.h"

namespace ovrin
{
namespace
{
    constexpr juce::uint32 versionNoteType = 1;
    constexpr juce::int64 maxNoteSegment = 65536;
    constexpr int maxProgramHeaders = 4096;

    // Starts at the highest byte, so the result does not depend on the machine's byte order: 34 12
    // gives 0x1234. More than eight bytes would not fit.
    juce::uint64 readLittle (const juce::uint8* p, int bytes)
    {
        juce::uint64 v = 0;

        for (int i = bytes; --i >= 0;)
            v = (v << 8) | p[i];

        return v;
    }

    bool readAt (juce::FileInputStream& in, juce::uint64 offset, void* dest, size_t size)
    {
        const auto length = (juce::uint64) in.getTotalLength();

        // Subtracting avoids a sum that could wrap. With length 100 and offset 90, a size of 20 is
        // refused because only 10 bytes remain.
        if (offset > length || size > length - offset)
            return false;

        return in.setPosition ((juce::int64) offset) && in.read (dest, size) == (int) size;
    }

    juce::String versionFromNotes (const juce::uint8* notes, size_t size, size_t alignment)
    {
        auto align = [alignment] (juce::uint64 n) { return (n + alignment - 1) / alignment * alignment; };

        // Each note is a 12-byte header, then a name and a description, both padded. At alignment
        // 4 a 6-byte name takes 8, so the description starts at 20; if that has 5 bytes, the next
        // note starts at 28.
        for (juce::uint64 pos = 0; pos + 12 <= size;)
        {
            const auto nameSize = readLittle (notes + pos, 4);
            const auto descSize = readLittle (notes + pos + 4, 4);
            const auto type = (juce::uint32) readLittle (notes + pos + 8, 4);
            const auto nameAt = pos + 12;
            const auto descAt = nameAt + align (nameSize);
            const auto end = descAt + align (descSize);

            // Tests the description's real size, not its padded end, so the last note may lack its
            // padding.
            if (descAt > size || descSize > size - descAt)
                return {};

            // The size of 6 counts the terminating zero, which memcmp compares too.
            if (type == versionNoteType && nameSize == 6 && memcmp (notes + nameAt, "Ovrin", 6) == 0)
            {
                const auto* desc = reinterpret_cast<const char*> (notes + descAt);
                const auto text = juce::String::fromUTF8 (desc, (int) strnlen (desc, (size_t) descSize));

                if (text.isEmpty() || ! text.containsOnly ("0123456789."))
                    return {};

                juce::StringArray fields;
                fields.addTokens (text, ".", {});
                // Exactly three fields come out: a missing one counts as 0 and extra ones are
                // dropped, so "2.01" becomes "2.1.0".
                return juce::String (fields[0].getLargeIntValue()) + "." + juce::String (fields[1].getLargeIntValue())
                       + "." + juce::String (fields[2].getLargeIntValue());
            }

            pos = end;
        }

        return {};
    }
} // namespace

juce::String fileVersion (const juce::File& program)
{
    juce::FileInputStream in (program);

    if (! in.openedOk())
        return {};

    juce::uint8 header[64] = {};

    // 52 bytes is the whole 32-bit header, so a short 32-bit file is not refused for lacking 64.
    // Byte 5 must say little-endian, the only order readLittle handles.
    if (! readAt (in, 0, header, 52) || memcmp (header, "\x7f"
                                                        "ELF",
                                                4)
                                            != 0
        || header[5] != 1)
        return {};

    const bool is64 = header[4] == 2;

    if (! is64 && header[4] != 1)
        return {};

    if (is64 && ! readAt (in, 0, header, 64))
        return {};

    const auto phOffset = is64 ? readLittle (header + 32, 8) : readLittle (header + 28, 4);
    const auto phEntrySize = (int) readLittle (header + (is64 ? 54 : 42), 2);
    const auto phCount = (int) readLittle (header + (is64 ? 56 : 44), 2);

    // Larger entries are accepted, since the loop steps by the stated size but reads only the
    // fields it knows.
    if (phCount > maxProgramHeaders || phEntrySize < (is64 ? 56 : 32))
        return {};

    for (int i = 0; i < phCount; ++i)
    {
        juce::uint8 ph[56] = {};

        if (! readAt (in, phOffset + (juce::uint64) i * (juce::uint64) phEntrySize, ph, is64 ? 56 : 32))
            return {};

        if (readLittle (ph, 4) != 4) // PT_NOTE
            continue;

        const auto offset = is64 ? readLittle (ph + 8, 8) : readLittle (ph + 4, 4);
        const auto size = is64 ? readLittle (ph + 32, 8) : readLittle (ph + 16, 4);
        const auto alignment = is64 ? readLittle (ph + 48, 8) : readLittle (ph + 28, 4);

        // A note segment that is empty, too large or unreadable is skipped, as a later one may
        // still hold the version.
        if (size == 0 || size > (juce::uint64) maxNoteSegment)
            continue;

        juce::HeapBlock<juce::uint8> notes ((size_t) size);

        if (! readAt (in, offset, notes.get(), (size_t) size))
            continue;

        // Any alignment other than 8 counts as 4, which also keeps a stored 0 from becoming a
        // divisor.
        auto version = versionFromNotes (notes.get(), (size_t) size, alignment == 8 ? 8 : 4);

        if (version.isNotEmpty())
            return version;
    }

    return {};
}

juce::String pathBeforeOldInfix (const juce::String& path)
{
    // Cuts at the first match and drops all that follows: "/opt/app.old-17" becomes "/opt/app". A
    // match at the very start would leave nothing, so the path then stays whole.
    const auto cut = path.indexOf (".old-");
    return cut > 0 ? path.substring (0, cut) : path;
}

juce::File ownModuleFile()
{
    return juce::File (pathBeforeOldInfix (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()));
}
} // namespace ovrin
