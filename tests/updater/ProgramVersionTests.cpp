/*
 * Checks that fileVersion finds the version in a note inside an ELF file and gives an empty string
 * for files without a sound one. It reads real programs first, then cut or patched copies of this
 * test program, and then a tiny ELF file built by hand whose size fields can be made to lie. The
 * last test covers the path helpers, which cut an infix from a path and name the running program's
 * own file.
 */
#include "updater/ProgramVersion.h"

#include <gtest/gtest.h>

using namespace ovrin;

// Needs the player to be built first, as OVRIN_PLAYER_FILE is read from disk.
TEST (ProgramVersion, readsTheBuildsNoteFromTheFileOnDisk)
{
    // The player as built, and this test program, whose note carries a four-part version.
    EXPECT_EQ (fileVersion (juce::File (OVRIN_PLAYER_FILE)), OVRIN_VERSION_STRING);
    EXPECT_EQ (fileVersion (juce::File::getSpecialLocation (juce::File::currentExecutableFile)), "0.0.9");
}

TEST (ProgramVersion, filesWithoutASoundNoteGiveNothing)
{
    juce::TemporaryFile temp;
    const auto file = temp.getFile();
    juce::MemoryBlock self;
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).loadFileAsData (self));

    // Patches a fresh copy, so self stays whole and each case has just its own fault.
    auto withBytes = [&self] (size_t at, std::initializer_list<juce::uint8> bytes) {
        juce::MemoryBlock copy (self);

        for (auto b : bytes)
            copy[at++] = (char) b;

        return copy;
    };

    // Compares raw bytes because the file is full of zeros that would end a string search. The
    // bound i + 6 keeps the comparison inside the data.
    const auto noteAt = [&self] {
        const auto* p = static_cast<const char*> (self.getData());

        for (size_t i = 0; i + 6 <= self.getSize(); ++i)
            if (memcmp (p + i, "Ovrin\0", 6) == 0)
                return (juce::int64) i;

        return (juce::int64) -1;
    }();
    // Stops here if the name was not found, since -1 cast to size_t would be a huge length below.
    ASSERT_GT (noteAt, 0);

    // Offsets in a 64-bit header: 32 program header offset, 56 count; 8-byte fields little-endian.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "not an ELF file", juce::MemoryBlock ("#!/bin/sh\necho hi\n", 18) },
        { "cut inside the header", juce::MemoryBlock (self.getData(), 40) },
        { "cut inside the note", juce::MemoryBlock (self.getData(), (size_t) noteAt + 3) },
        { "program headers past the end", withBytes (32, { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f }) },
        { "big-endian claim", withBytes (5, { 2 }) },
        { "no program headers", withBytes (56, { 0, 0 }) },
    };

    for (const auto& [what, bytes] : cases)
    {
        // The same temporary file is overwritten for each case.
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (fileVersion (file), juce::String()) << what;
    }

    // A missing file and a folder give the same empty answer as a damaged file.
    EXPECT_EQ (fileVersion (file.getSiblingFile ("missing-program")), juce::String());
    EXPECT_EQ (fileVersion (file.getParentDirectory()), juce::String());
}

TEST (ProgramVersion, noteFieldsThatLieAreBoundsChecked)
{
    // A hand-made 64-bit ELF with one PT_NOTE segment holding one note whose sizes can be bent.
    auto makeElf = [] (juce::uint32 nameSize, juce::uint32 descSize, const char* desc) {
        // Writes a 64-byte file header, one 56-byte program header and then the note.
        // MemoryOutputStream writes its integers little-endian, as the header's data byte 1
        // claims.
        juce::MemoryOutputStream out;
        out.write ("\x7f"
                   "ELF\x02\x01\x01",
                   7);
        out.writeRepeatedByte (0, 9);
        out.writeShort (2);
        out.writeShort (62);
        out.writeInt (1);
        out.writeInt64 (0);
        out.writeInt64 (64); // program headers
        out.writeInt64 (0);
        out.writeInt (0);
        out.writeShort (64);
        out.writeShort (56);
        out.writeShort (1);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (0);
        // Three 4-byte words, the name padded to 8 bytes and 16 bytes of description: 36 in all,
        // whatever sizes the note claims.
        const juce::int64 noteSize = 12 + 8 + 16;
        out.writeInt (4);
        out.writeInt (4);
        // The note's file offset, just behind both headers: 64 + 56 = 120.
        out.writeInt64 (120);
        out.writeInt64 (0);
        out.writeInt64 (0);
        out.writeInt64 (noteSize);
        out.writeInt64 (noteSize);
        out.writeInt64 (4);
        // Only these two fields follow the arguments; the bytes written after them keep their real
        // lengths.
        out.writeInt ((int) nameSize);
        out.writeInt ((int) descSize);
        out.writeInt (1);
        out.write ("Ovrin\0\0\0", 8);
        // desc may have at most 16 characters. What it leaves free stays zero.
        char d[16] = {};
        memcpy (d, desc, strlen (desc));
        out.write (d, 16);
        return out.getMemoryBlock();
    };

    juce::TemporaryFile temp;
    const auto file = temp.getFile();

    struct Case
    {
        juce::uint32 nameSize, descSize;
        const char* desc;
        const char* expected;
    };

    // 0xfffffff0 tests for overflow: with the 12-byte note header and 8 bytes for the other part,
    // a 32-bit sum would wrap to 4 and seem to fit. A name size of 5 leaves out the closing zero
    // and is no match. The text "2.0" is filled up to three fields, while "1.2-b" and a lone zero
    // byte give nothing.
    const Case cases[] = {
        { 6, 6, "1.2.3", "1.2.3" },
        { 6, 16, "2.0", "2.0.0" },
        { 6, 0xfffffff0u, "1.2.3", "" },
        { 0xfffffff0u, 6, "1.2.3", "" },
        { 6, 6, "1.2-b", "" },
        { 6, 1, "", "" },
        { 5, 6, "1.2.3", "" },
    };

    for (const auto& c : cases)
    {
        const auto elf = makeElf (c.nameSize, c.descSize, c.desc);
        ASSERT_TRUE (file.replaceWithData (elf.getData(), elf.getSize()));
        EXPECT_EQ (fileVersion (file), juce::String (c.expected)) << c.desc << " " << c.nameSize << " " << c.descSize;
    }
}

TEST (ProgramVersion, theOldInfixIsCutAfterTheFirstCharacter)
{
    // The cut comes at the first infix and takes everything behind it, so "/opt/a.old-1/b.old-2"
    // becomes "/opt/a". At the very start of a path it is left alone, as nothing would remain.
    const std::pair<const char*, const char*> cases[] = {
        { "/opt/ovrin/ovrin-music-player", "/opt/ovrin/ovrin-music-player" },
        { "/opt/ovrin/ovrin-music-player.old-1a2b", "/opt/ovrin/ovrin-music-player" },
        { "/opt/a.old-1/b.old-2", "/opt/a" },
        { ".old-x/player", ".old-x/player" },
    };

    for (const auto& [path, expected] : cases)
        EXPECT_EQ (pathBeforeOldInfix (path), juce::String (expected)) << path;

    // The code is linked into this test program, so its own module is the executable.
    EXPECT_EQ (ownModuleFile(), juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}
