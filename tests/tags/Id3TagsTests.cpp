/*
 * Builds ID3 tags byte by byte, or has real taggers write them, then reads the files with readTags
 * and compares title, artist, album and picture. The helpers at the top put a tag in front of
 * filler bytes and assemble picture frames; each test varies one part of the format, such as
 * sizes, flags, extended headers or text encodings. Where a tag gives no title, the expected value
 * comes from the file name, so the names passed to the helpers are part of the checks. Pictures
 * are told apart by their pixel count.
 */
#include "tags/CoverArt.h"
#include "tags/TagReader.h"

#include "TagFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrinplayer;
using namespace ovrintest;
using namespace ovrintest::tags;

// For literals with non-ASCII bytes: juce::String's plain const char* constructor is meant for
// ASCII, so such text has to be marked as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** A tag in front of some bytes that stand for audio. */
juce::File taggedFile (const TempFolder& temp, const Bytes& tag, const juce::String& name = "track.mp3")
{
    // The 600 zeros are longer than the 128-byte ID3v1 block at the end of a file, so no "TAG" can
    // be found there and every value read comes from the given tag or the file name. Tests that
    // write several files pass a name for each.
    ByteWriter w;
    w.raw (tag).zeros (600);
    return temp.write (name, w.bytes);
}

// Identifies which picture was kept, so pictures within one test need different pixel counts: 10 ×
// 10 gives 100 and 20 × 20 gives 400.
juce::int64 pictureSize (const TagInfo& info)
{
    return imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize());
}

Bytes pictureBytes (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const juce::uint8*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// Lays out an APIC body: encoding byte, MIME type with its zero, picture type, description with
// its terminator, then the image. The terminator is added here and must not be part of the
// description; it is two zeros for the UTF-16 encodings 1 and 2, otherwise one. For encoding 1 the
// caller supplies the byte order mark.
Bytes apicBody (int pictureType, const juce::MemoryBlock& picture, int encoding = 0, const Bytes& description = {})
{
    ByteWriter w;
    w.u8 (encoding).text ("image/png").u8 (0).u8 (pictureType).raw (description);
    w.zeros (encoding == 1 || encoding == 2 ? 2 : 1);
    w.raw (pictureBytes (picture));
    return w.bytes;
}

TEST (Id3Tags, ReadsVersion22FramesAndPictures)
{
    TempFolder temp;
    auto picture = pngPicture (12, 10);

    // Version 2.2 frames have a 6-byte header: a three-letter id and a three-byte big-endian size,
    // with no flags. A 300-byte body is written as 00 01 2C.
    auto frame22 = [] (const char* id, const Bytes& body) {
        ByteWriter w;
        w.text (id).u8 ((int) (body.size() >> 16) & 0xff).u8 ((int) (body.size() >> 8) & 0xff).u8 ((int) body.size() & 0xff).raw (body);
        return w.bytes;
    };

    ByteWriter pic;
    // Unlike APIC, a version 2.2 picture names its format in exactly three letters with no zero
    // after them. Type 3 is the front cover, which is why pictureFinal is expected below.
    pic.u8 (0).text ("PNG").u8 (3).text ("front").u8 (0).raw (pictureBytes (picture));

    ByteWriter frames;
    frames.raw (frame22 ("TT2", textBody (0, bytesOf ("Old Song"))))
        .raw (frame22 ("TP1", textBody (1, { 0xff, 0xfe, 'B', 0, 'a', 0, 'n', 0, 'd', 0 })))
        .raw (frame22 ("TAL", textBody (0, bytesOf ("Record"))))
        .raw (frame22 ("PIC", pic.bytes))
        .zeros (20);

    auto info = readTags (taggedFile (temp, id3Tag (2, frames.bytes)), true, nullptr);
    EXPECT_EQ (info.title, "Old Song");
    EXPECT_EQ (info.artist, "Band");
    EXPECT_EQ (info.album, "Record");
    EXPECT_EQ (pictureSize (info), 120);
    EXPECT_TRUE (info.pictureFinal);

    // Version 2.2 compression has no defined method: the whole tag is ignored.
    auto compressed = readTags (taggedFile (temp, id3Tag (2, frames.bytes, 0x40), "compressed.mp3"), true, nullptr);
    EXPECT_EQ (compressed.title, "compressed");
    EXPECT_TRUE (compressed.artist.isEmpty());
}

TEST (Id3Tags, Version4SizesSynchsafeOrPlain)
{
    TempFolder temp;

    // A 200-byte title frame written with a plain size (00 00 00 C8): read as synchsafe it would
    // be 72 bytes and land inside the text.
    auto longTitle = juce::String::repeatedString ("t", 199);
    ByteWriter plain;
    plain.raw (id3Frame (4, "TIT2", textBody (3, bytesOf (longTitle.toRawUTF8())), 0, true))
        .raw (id3Frame (4, "TPE1", textBody (3, bytesOf ("After"))));
    // The artist proves the step as well as the title: "TPE1" is only found if the reader moves on
    // by 200 bytes, not 72.
    auto plainInfo = readTags (taggedFile (temp, id3Tag (4, plain.bytes), "plain.mp3"), false, nullptr);
    EXPECT_EQ (plainInfo.title, longTitle);
    EXPECT_EQ (plainInfo.artist, "After");

    // 00 00 01 00 is 128 synchsafe, 256 plain: a frame follows at 128, so synchsafe wins.
    Bytes body128 = textBody (3, Bytes (127, 'a'));
    ByteWriter synch;
    // The 300 zeros of padding make the plain reading fit inside the tag too. At 256 bytes it
    // would land in those zeros, where no frame id stands, so the reader can't choose by bounds
    // alone.
    synch.raw (id3Frame (4, "TIT2", body128)).raw (id3Frame (4, "TALB", textBody (3, bytesOf ("Next")))).zeros (300);
    auto synchInfo = readTags (taggedFile (temp, id3Tag (4, synch.bytes), "synch.mp3"), false, nullptr);
    EXPECT_EQ (synchInfo.title, juce::String::repeatedString ("a", 127));
    EXPECT_EQ (synchInfo.album, "Next");
}

TEST (Id3Tags, UndoesUnsynchronisationAndHonoursFrameFlags)
{
    TempFolder temp;

    // Version 2.3, whole-tag unsynchronisation: every FF in the frames is followed by a 00.
    auto picture = pngPicture (8, 8);
    ByteWriter frames;
    frames.raw (id3Frame (3, "TIT2", textBody (1, { 0xff, 0xfe, 'S', 0, 'y', 0, 'n', 0, 'c', 0 })))
        .raw (id3Frame (3, "APIC", apicBody (3, picture)));

    // The frame sizes were written before the zeros go in, while the tag size counts the longer
    // result. The reader must therefore undo this over the whole tag before it walks the frames.
    // The title body is 11 bytes but takes 12 here, because its byte order mark FF FE becomes FF
    // 00 FE; otherwise the APIC header would be read one byte early.
    Bytes unsynchronised;

    for (auto b : frames.bytes)
    {
        unsynchronised.push_back (b);

        if (b == 0xff)
            unsynchronised.push_back (0);
    }

    auto v23 = readTags (taggedFile (temp, id3Tag (3, unsynchronised, 0x80), "v23.mp3"), true, nullptr);
    EXPECT_EQ (v23.title, "Sync");
    EXPECT_EQ (pictureSize (v23), 64);

    // Version 2.4 frame flags: unsynchronised frame, grouping byte, data length indicator,
    // compressed and encrypted frames skipped.
    Bytes artistBody = textBody (1, { 0xff, 0x00, 0xfe, 'A', 0, 'r', 0, 't', 0 });
    ByteWriter grouped;
    grouped.u8 (7).raw (textBody (3, bytesOf ("Grouped")));
    ByteWriter withLength;
    // The four bytes of the data length indicator come before the text. Their value, 10, differs
    // from the five bytes that follow, and "Long" is still expected, so the reader must not insist
    // that they match.
    withLength.u32be (10).raw (textBody (3, bytesOf ("Long")));

    ByteWriter v24frames;
    // The first two titles are flagged as compressed (0x08) and encrypted (0x04), although their
    // bodies are plain text. They have to be stepped over without ending the parse, so that the
    // grouped title behind them is reached.
    v24frames.raw (id3Frame (4, "TIT2", textBody (3, bytesOf ("Hidden")), 0x08))
        .raw (id3Frame (4, "TIT2", textBody (3, bytesOf ("Secret")), 0x04))
        .raw (id3Frame (4, "TIT2", grouped.bytes, 0x40))
        .raw (id3Frame (4, "TPE1", artistBody, 0x02))
        .raw (id3Frame (4, "TALB", withLength.bytes, 0x01));

    auto v24 = readTags (taggedFile (temp, id3Tag (4, v24frames.bytes), "v24.mp3"), false, nullptr);
    EXPECT_EQ (v24.title, "Grouped");
    EXPECT_EQ (v24.artist, "Art");
    EXPECT_EQ (v24.album, "Long");

    // Version 2.3 compressed and encrypted frames are skipped, grouping drops one byte.
    ByteWriter v23flags;
    // The flag bits differ by version: 0x40 means encryption here but grouping in version 2.4, and
    // grouping is 0x20 here. The same grouped body serves both.
    v23flags.raw (id3Frame (3, "TIT2", textBody (0, bytesOf ("Packed")), 0x80))
        .raw (id3Frame (3, "TIT2", textBody (0, bytesOf ("Locked")), 0x40))
        .raw (id3Frame (3, "TIT2", grouped.bytes, 0x20));
    EXPECT_EQ (readTags (taggedFile (temp, id3Tag (3, v23flags.bytes), "flags23.mp3"), false, nullptr).title, "Grouped");
}

TEST (Id3Tags, ExtendedHeadersAndDamagedTags)
{
    TempFolder temp;
    auto frames = id3Frame (3, "TIT2", textBody (0, bytesOf ("Extended")));

    ByteWriter v3;
    v3.u32be (6).zeros (6).raw (frames); // size excludes its own four bytes
    EXPECT_EQ (readTags (taggedFile (temp, id3Tag (3, v3.bytes, 0x40), "ext3.mp3"), false, nullptr).title, "Extended");

    auto frames4 = id3Frame (4, "TIT2", textBody (0, bytesOf ("Extended")));
    ByteWriter v4;
    // Six bytes in all: four for the size, one for the number of flag bytes and one for the flags.
    // Counted the version 2.3 way, the skip would be ten bytes and end inside the frame id.
    v4.u32be (6).u8 (1).u8 (0).raw (frames4); // synchsafe, includes itself
    EXPECT_EQ (readTags (taggedFile (temp, id3Tag (4, v4.bytes, 0x40), "ext4.mp3"), false, nullptr).title, "Extended");

    ByteWriter tooBig;
    tooBig.u32be (5000).raw (frames);
    // The extended header would end far beyond the tag, so no frame is read and the title is the
    // file name.
    EXPECT_EQ (readTags (taggedFile (temp, id3Tag (3, tooBig.bytes, 0x40), "extbad.mp3"), false, nullptr).title, "extbad");

    // A frame that runs past the tag ends the parse, keeping what came before.
    ByteWriter cut;
    cut.raw (id3Frame (3, "TPE1", textBody (0, bytesOf ("Kept")))).text ("TIT2").u32be (100000).u8 (0).u8 (0).text ("Xlost");
    auto cutInfo = readTags (taggedFile (temp, id3Tag (3, cut.bytes), "Some - Cut.mp3"), false, nullptr);
    // The tag's artist wins over "Some" from the file name, while the lost title is filled from
    // the part after the dash. The two sources are merged field by field.
    EXPECT_EQ (cutInfo.artist, "Kept");
    EXPECT_EQ (cutInfo.title, "Cut");

    // A tag whose size claims far more than the file holds.
    auto whole = id3Tag (3, id3Frame (3, "TIT2", textBody (0, bytesOf ("Short file"))));
    // Byte 6 is the top byte of the synchsafe tag size, worth 2,097,152 per unit, so the tag now
    // claims over 266 million bytes. The frame itself is intact and must still be read from what
    // the file has.
    whole[6] = 0x7f;
    EXPECT_EQ (readTags (temp.write ("huge.mp3", whole), false, nullptr).title, "Short file");

    // A picture frame whose description never ends is skipped.
    ByteWriter badPicture;
    // Encoding 1 needs a zero pair to end the description. There is only a single zero between the
    // letters, so the start of the image can't be found.
    badPicture.u8 (1).text ("image/png").u8 (0).u8 (3).u8 ('x').u8 (0).u8 ('y');
    auto badInfo = readTags (taggedFile (temp, id3Tag (3, id3Frame (3, "APIC", badPicture.bytes)), "badpic.mp3"), true, nullptr);
    EXPECT_TRUE (badInfo.picture.isEmpty());
}

TEST (Id3Tags, FrontCoversReplaceOtherPictures)
{
    TempFolder temp;
    auto other = pngPicture (10, 10);
    auto front = pngPicture (20, 20);
    auto secondFront = pngPicture (30, 30);

    // UTF-16 descriptions end with a zero pair on a 2-byte boundary, even after a zero high byte.
    ByteWriter frames;
    // The first description is the one character U+0100, stored as 00 01 after its byte order
    // mark, so a search for a single zero byte would end it too soon. The order matters: the first
    // front cover (400) must replace the other picture (100), and the second (900) must not
    // replace the first.
    frames.raw (id3Frame (3, "APIC", apicBody (0, other, 1, { 0xff, 0xfe, 0x00, 0x01 })))
        .raw (id3Frame (3, "APIC", apicBody (3, front, 0, bytesOf ("front"))))
        .raw (id3Frame (3, "APIC", apicBody (3, secondFront)));

    auto info = readTags (taggedFile (temp, id3Tag (3, frames.bytes)), true, nullptr);
    EXPECT_EQ (pictureSize (info), 400);

    auto onlyOther = readTags (taggedFile (temp, id3Tag (3, id3Frame (3, "APIC", apicBody (0, other, 1, { 0xff, 0xfe, 0x00, 0x01 }))), "other.mp3"), true, nullptr);
    EXPECT_EQ (pictureSize (onlyOther), 100);
    // A picture of another type is kept but not final, which leaves room for a front cover.
    EXPECT_FALSE (onlyOther.pictureFinal);

    // Without the flag nothing is kept.
    EXPECT_TRUE (readTags (taggedFile (temp, id3Tag (3, frames.bytes), "nopic.mp3"), false, nullptr).picture.isEmpty());
}

TEST (Id3Tags, ReadsWhatTaggersWrite)
{
    TempFolder temp;
    auto mp3 = untaggedMp3();

    // Every text encoding of both versions, as mutagen writes them.
    const char* script = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB
t = ID3()
enc = int(sys.argv[2])
t.add(TIT2(encoding=enc, text=sys.argv[3]))
t.add(TPE1(encoding=enc, text=sys.argv[4]))
t.add(TALB(encoding=enc, text=sys.argv[5]))
t.save(sys.argv[1], v2_version=int(sys.argv[6]), v1=0)
)";

    struct Case
    {
        int encoding, version;
        const char* title;
    };

    // Encodings 2 and 3 are paired only with version 4, since version 2.3 defines just 0 and 1.
    // The musical note in the encoding 2 title lies outside the basic plane, so in UTF-16 it takes
    // a surrogate pair. The script saves with v1=0, so no ID3v1 tag can supply the values.
    for (auto c : { Case { 0, 3, "Caf\xc3\xa9" }, Case { 1, 3, "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f" }, Case { 0, 4, "Na\xc3\xafve" }, Case { 1, 4, "\xe6\x97\xa5\xe6\x9c\xac" }, Case { 2, 4, "Gr\xc3\xbc\xc3\x9f \xf0\x9f\x8e\xb5" }, Case { 3, 4, "\xc3\x85sa \xe2\x80\x94 \xf0\x9f\x8e\xb8" } })
    {
        SCOPED_TRACE (juce::String (c.encoding) + " v2." + juce::String (c.version));
        auto file = copyTo (mp3, temp, "enc" + juce::String (c.encoding) + "v" + juce::String (c.version) + ".mp3");
        ASSERT_TRUE (runMutagen (script, file, { juce::String (c.encoding), utf8 (c.title), "Artist", "Album", juce::String (c.version) }));
        auto info = readTags (file, false, nullptr);
        EXPECT_EQ (info.title, utf8 (c.title));
        EXPECT_EQ (info.artist, "Artist");
        EXPECT_EQ (info.album, "Album");
    }

    // ID3v2 wins over ID3v1; ID3v1 fills what ID3v2 left empty.
    auto both = copyTo (mp3, temp, "both.mp3");
    // The first call writes only an ID3v2 tag without an album, the second only an ID3v1 tag with
    // a rival title and an album. The title shows which tag wins, the album that gaps are filled
    // one field at a time.
    ASSERT_TRUE (runEncoder ({ "id3v2", "-2", "-t", "Version Two", "-a", "Two Artist", both.getFullPathName() }));
    ASSERT_TRUE (runEncoder ({ "id3v2", "-1", "-t", "Version One", "-A", "One Album", both.getFullPathName() }));
    auto bothInfo = readTags (both, false, nullptr);
    EXPECT_EQ (bothInfo.title, "Version Two");
    EXPECT_EQ (bothInfo.artist, "Two Artist");
    EXPECT_EQ (bothInfo.album, "One Album");
}

TEST (Id3Tags, Version1IsUtf8WhenValidElseWindows1252)
{
    TempFolder temp;
    auto mp3 = untaggedMp3();

    struct Case
    {
        const char* raw; // as the tagger receives it, in printf notation
        juce::String expected;
    };

    // The octal escapes are single bytes: 351 is E9, 223 and 224 are 93 and 94, 200 is 80. The
    // last three are control codes in Latin-1 but curly quotes and the euro sign in Windows-1252,
    // so the second case tells the two apart.
    const Case cases[] = {
        { "Caf\\351", utf8 ("Caf\xc3\xa9") },
        { "\\223Quoted\\224 \\200", utf8 ("\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x82\xac") },
    };

    int n = 0;

    for (auto& c : cases)
    {
        auto file = copyTo (mp3, temp, "v1-" + juce::String (n++) + ".mp3");
        // The shell's printf makes the raw bytes, which a juce::String argument could not carry
        // unchanged. The second "sh" becomes $0 and the path $1, so the path is never parsed as
        // shell code.
        ASSERT_TRUE (runEncoder ({ "sh", "-c", "id3v2 -1 -t \"$(printf '" + juce::String (c.raw) + "')\" -a \"$(printf '" + juce::String (c.raw) + "')\" \"$1\"", "sh", file.getFullPathName() }));
        auto info = readTags (file, false, nullptr);
        EXPECT_EQ (info.title, c.expected) << c.raw;
        EXPECT_EQ (info.artist, c.expected) << c.raw;
    }

    // The tagger converts to Latin-1, so UTF-8 in ID3v1 (as other writers leave it) is built here.
    auto v1 = [&temp] (const char* name, const Bytes& title) {
        ByteWriter w;
        // The ID3v1 block must be exactly the last 128 bytes: 3 for "TAG", 30 each for title,
        // artist and album, and 35 for year, comment and genre. The title may have at most 30
        // bytes, or the padding count would wrap around.
        w.zeros (400).text ("TAG").raw (title).zeros (30 - title.size()).text ("Artist").zeros (24).zeros (30 + 35);
        return readTags (temp.write (name, w.bytes), false, nullptr);
    };

    // E9 would start a three-byte UTF-8 letter, but padding follows, so the text is not valid
    // UTF-8 and is read as Windows-1252. The last case below also ends in an unfinished letter,
    // yet fills its field: 14 × 2 bytes plus E2 80 make 30. There the tail counts as cut off and
    // the rest stays UTF-8.
    auto latin = v1 ("latin.mp3", { 0x43, 0x61, 0x66, 0xe9 });
    EXPECT_EQ (latin.title, utf8 ("Caf\xc3\xa9"));
    EXPECT_EQ (latin.artist, "Artist");
    EXPECT_TRUE (latin.album.isEmpty());

    EXPECT_EQ (v1 ("utf8.mp3", bytesOf ("Caf\xc3\xa9 \xe2\x80\x94 ok")).title, utf8 ("Caf\xc3\xa9 \xe2\x80\x94 ok"));

    // A multi-byte letter cut by the 30-byte field is dropped, not turned into Latin-1.
    EXPECT_EQ (v1 ("cut.mp3", bytesOf ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xe2\x80")).title,
               juce::String::repeatedString (utf8 ("\xc3\xa9"), 14));
}
} // namespace
