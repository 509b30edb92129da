/*
 * Checks what readTags and titleFromFileName give for real, damaged and hostile-looking files
 * written to a temporary folder. Tagged inputs come from an external tagger, the others are laid
 * out byte by byte. Many checks rest on the same fallback: when no title is read, the file name
 * supplies it, so each file gets a name different from the title inside it. The last test uses
 * that to show where reading stops, either at the work limit or at a set cancel flag.
 */
#include "tags/TagReader.h"

#include "TagFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using namespace ovrinplayer;
using namespace ovrintest;
using namespace ovrintest::tags;

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

TEST (TagReader, TitleAndArtistFromTheFileName)
{
    struct Case
    {
        const char* name;
        const char* artistTag;
        const char* title;
        const char* artist;
    };

    // The name is split at the first " - ", so "A - B - C" gives artist A and title "B - C". A
    // left side of digits, dots and underscores such as "1.5_2" is a track number and is dropped,
    // while "-_." has no digit and stays an artist. If either side is empty the whole name is the
    // title. An artist already tagged is kept.
    const Case cases[] = {
        { "01 - Intro.mp3", "", "Intro", "" },
        { "Band - Song.mp3", "", "Song", "Band" },
        { "Band - Song.mp3", "Tagged", "Song", "Tagged" },
        { "Plain Name.flac", "", "Plain Name", "" },
        { "A - B - C.ogg", "", "B - C", "A" },
        { "1.5_2 - Track.wav", "", "Track", "" },
        { "-_. - Track.wav", "", "Track", "-_." },
        { " - Only.mp3", "", " - Only", "" },
        { "Lonely - .mp3", "", "Lonely - ", "" },
        { "Band-Song.mp3", "", "Band-Song", "" },
    };

    for (auto& c : cases)
    {
        TagInfo info;
        info.artist = c.artistTag;
        titleFromFileName (juce::File ("/music").getChildFile (c.name), info);
        EXPECT_EQ (info.title, c.title) << c.name;
        EXPECT_EQ (info.artist, c.artist) << c.name;
    }
}

TEST (TagReader, NonAsciiFileNames)
{
    TempFolder temp;
    auto folder = temp.file (utf8 ("M\xc3\xbcsik \xe6\x97\xa5\xe6\x9c\xac"));

    // Untagged: the name gives title and artist.
    auto untagged = copyTo (untaggedFlac(), temp, folder.getFileName() + utf8 ("/\xc3\x9cnic\xc3\xb8"
                                                                               "de B\xc3\xa4nd - S\xc3\xb4ng.flac"));
    // A null cancel pointer means that the read cannot be cancelled.
    auto info = readTags (untagged, false, nullptr);
    EXPECT_EQ (info.title, utf8 ("S\xc3\xb4ng"));
    EXPECT_EQ (info.artist, utf8 ("\xc3\x9cnic\xc3\xb8"
                                  "de B\xc3\xa4nd"));

    // Tagged by a real tagger under that path, with a folder picture beside it.
    auto tagged = copyTo (untaggedMp3(), temp, folder.getFileName() + utf8 ("/\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mp3"));
    ASSERT_TRUE (runEncoder ({ "id3v2", "-2", "-t", "Named", "-a", "Somebody", tagged.getFullPathName() }));
    writeFile (folder.getChildFile ("folder.png"), pngPicture (9, 7));
    auto withPicture = readTags (tagged, true, nullptr);
    EXPECT_EQ (withPicture.title, "Named");
    EXPECT_EQ (withPicture.artist, "Somebody");
    EXPECT_FALSE (withPicture.picture.isEmpty());
}

TEST (TagReader, MissingEmptyAndUnknownFiles)
{
    TempFolder temp;

    auto missing = readTags (temp.file ("Gone - Away.mp3"), true, nullptr);
    EXPECT_EQ (missing.title, "Away");
    EXPECT_EQ (missing.artist, "Gone");
    EXPECT_TRUE (missing.picture.isEmpty());

    EXPECT_EQ (readTags (temp.write ("empty.mp3", {}), false, nullptr).title, "empty");
    // Three bytes begin like an ID3v2 tag but end before its ten-byte header does, so the name is
    // used.
    EXPECT_EQ (readTags (temp.write ("tiny.mp3", { 'I', 'D', '3' }), false, nullptr).title, "tiny");

    // A folder with an audio name is not a file.
    temp.file ("dir.flac").createDirectory();
    EXPECT_EQ (readTags (temp.file ("dir.flac"), true, nullptr).title, "dir");

    // Named pipes would block the reader on open until someone writes; neither the track nor a
    // folder picture may be one.
    ASSERT_EQ (mkfifo (temp.file ("pipe.mp3").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (temp.file ("cover.jpg").getFullPathName().toRawUTF8(), 0600), 0);
    auto pipe = readTags (temp.file ("pipe.mp3"), true, nullptr);
    EXPECT_EQ (pipe.title, "pipe");
    EXPECT_TRUE (pipe.picture.isEmpty());
}

/** A WAVE file of many empty chunks, then an INFO list with a title. */
juce::File manyChunks (const TempFolder& temp, const juce::String& name, int chunks)
{
    std::vector<Bytes> all { riffChunk ("fmt ", waveFormat (1, 1, 8000, 16)) };

    // An empty chunk is just its eight-byte header, so even 25000 of them make a file of about 200
    // KB while each costs the reader a step.
    for (int i = 0; i < chunks; ++i)
        all.push_back (riffChunk ("junk", {}));

    ByteWriter list;
    list.text ("INFO").raw (riffChunk ("INAM", bytesOf ("Found")));
    all.push_back (riffChunk ("LIST", list.bytes));
    all.push_back (riffChunk ("data", Bytes (16, 0)));
    return temp.write (name, riffWave (all));
}

/** An MP4 file of many boxes written with 64-bit sizes, then the item list with a title. */
juce::File manyLargeBoxes (const TempFolder& temp, const juce::String& name, int boxes)
{
    // A box's size includes its own eight header bytes, so an empty body gives 8.
    auto box = [] (const char* type, const Bytes& body) {
        ByteWriter b;
        b.u32be ((juce::uint32) body.size() + 8).id (type).raw (body);
        return b.bytes;
    };

    ByteWriter data;
    // The value begins with type 1, UTF-8 text, and a zero locale; the text follows.
    data.u32be (1).u32be (0).text ("Found");
    ByteWriter meta;
    // This box has four bytes of version and flags before its children, so the first child starts
    // at offset 4 of the body.
    meta.u32be (0).raw (box ("hdlr", Bytes (25, 0))).raw (box ("ilst", box ("\xa9nam", box ("data", data.bytes))));

    ByteWriter brand;
    brand.id ("M4A ").u32be (0);
    ByteWriter file;
    file.raw (box ("ftyp", brand.bytes));

    // A 32-bit size of 1 says that a 64-bit size follows the type. Here that is 0 and 16, the
    // length of this header itself, so the box is empty.
    for (int i = 0; i < boxes; ++i)
        file.u32be (1).id ("free").u32be (0).u32be (16);

    file.raw (box ("moov", box ("udta", box ("meta", meta.bytes))));
    return temp.write (name, file.bytes);
}

TEST (TagReader, WorkIsBoundedAndCancellable)
{
    TempFolder temp;

    // The two files differ just in the number of chunks before the list. Getting the file name
    // back for the longer one shows that the reader gave up before it reached the title.
    EXPECT_EQ (readTags (manyChunks (temp, "few.wav", 19000), false, nullptr).title, "Found");
    EXPECT_EQ (readTags (manyChunks (temp, "endless.wav", 25000), false, nullptr).title, "endless");

    // A box header with a 64-bit size costs one step like any other.
    EXPECT_EQ (readTags (manyLargeBoxes (temp, "few.m4a", 12000), false, nullptr).title, "Found");
    EXPECT_EQ (readTags (manyLargeBoxes (temp, "endless.m4a", 25000), false, nullptr).title, "endless");

    // Ogg pages of another stream, endlessly, before the first stream's comment.
    ByteWriter ogg;
    auto page = [&ogg] (juce::uint32 serial, const Bytes& body) {
        // The page has a single segment whose length is one byte, so a body must stay below 255
        // bytes. The fields after the serial number, sequence and checksum, are left at zero.
        ogg.text ("OggS").u8 (0).u8 (0).u64le (0).u32le (serial).u32le (0).u32le (0).u8 (1).u8 ((int) body.size()).raw (body);
    };

    page (1, bytesOf ("\x01vorbis"));

    for (int i = 0; i < 12000; ++i)
        page (2, bytesOf ("x"));

    ByteWriter comment;
    // This is a Vorbis comment packet: type 3, an empty vendor string, then one comment of 11
    // bytes, which is the length of "TITLE=Late!".
    comment.u8 (3).text ("vorbis").u32le (0).u32le (1).u32le (11).text ("TITLE=Late!");
    page (1, comment.bytes);
    EXPECT_EQ (readTags (temp.write ("pages.ogg", ogg.bytes), false, nullptr).title, "pages");

    // A set cancel flag: nothing is read, not even the folder picture.
    auto tagged = copyTo (untaggedMp3(), temp, "cancel/song.mp3");
    ASSERT_TRUE (runEncoder ({ "id3v2", "-2", "-t", "Tagged", tagged.getFullPathName() }));
    writeFile (temp.file ("cancel/cover.png"), pngPicture (5, 5));
    std::atomic<bool> cancel { true };
    auto cancelled = readTags (tagged, true, &cancel);
    EXPECT_EQ (cancelled.title, "song");
    EXPECT_TRUE (cancelled.picture.isEmpty());

    cancel = false;
    // The same file read with the flag cleared gives tag and picture, so the empty result above
    // came from the flag and not from the file.
    auto read = readTags (tagged, true, &cancel);
    EXPECT_EQ (read.title, "Tagged");
    EXPECT_FALSE (read.picture.isEmpty());
}
} // namespace
