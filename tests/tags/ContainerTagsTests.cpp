/*
 * Checks the title, artist, album and picture that readTags gives for FLAC, Ogg Vorbis, Opus, MP4,
 * WAV and AIFF files. The tests work in a temporary folder on copies of untagged files, on freshly
 * encoded ones or on files built from bytes. Outside programs (metaflac, vorbiscomment, opusenc,
 * ffmpeg, or Python scripts using mutagen) write the tags, so the reader is measured against other
 * writers. Those steps stand in ASSERT_TRUE, because the checks after them mean nothing on a file
 * that was not tagged.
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

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Reads the count from the picture's header without decoding it. With the set below, 100 means the
// picture of another type, 400 the first front cover and 900 the second.
juce::int64 pictureSize (const TagInfo& info)
{
    return imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize());
}

/** Pictures of three sizes, so the one chosen shows by its pixel count: 10×10 of another type,
    then 20×20 and 30×30 front covers.
*/
struct Pictures
{
    // The files are written into the caller's folder, so they last as long as that TempFolder
    // does, not as long as this object.
    explicit Pictures (const TempFolder& temp)
        : other (writeFile (temp.file ("other.png"), pngPicture (10, 10)))
        , front (writeFile (temp.file ("front.png"), pngPicture (20, 20)))
        , secondFront (writeFile (temp.file ("front2.png"), pngPicture (30, 30)))
    {
    }

    // The order matters: oggPictureScript pairs these paths with the types 0, 3 and 3 by position.
    juce::StringArray paths() const { return { other.getFullPathName(), front.getFullPathName(), secondFront.getFullPathName() }; }

    juce::File other, front, secondFront;
};

/** Random pixels, which PNG cannot compress: a picture large enough to span several Ogg pages. */
juce::MemoryBlock noisyPng (int side)
{
    juce::Image image (juce::Image::RGB, side, side, false);
    // The fixed seed gives the same pixels on each run, so the file size that a test relies on
    // does not vary. The mask below sets alpha to 255, which leaves three random bytes for each
    // pixel.
    juce::Random random (7);

    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

    juce::PNGImageFormat png;
    juce::MemoryOutputStream out;
    png.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Vorbis comment pictures for Ogg files, in the order given, types other, front, front.
const char* oggPictureScript = R"(
import sys, base64
from mutagen import File
from mutagen.flac import Picture
f = File(sys.argv[1])
pictures = []
for path, kind in zip(sys.argv[2:5], (0, 3, 3)):
    p = Picture()
    p.type = kind
    p.mime = "image/png"
    p.data = open(path, "rb").read()
    pictures.append(base64.b64encode(p.write()).decode("ascii"))
f["metadata_block_picture"] = pictures
f["Title"] = ["Picture Song"]
f.save()
)";

// The picture of type 4 comes first in the file and the larger front cover last, so a count of 400
// shows that the choice goes by type and then by order, not by position alone or by size.
TEST (ContainerTags, FlacCommentsAndPictures)
{
    TempFolder temp;
    Pictures pictures (temp);
    auto flac = copyTo (untaggedFlac(), temp, "song.flac");

    // The part before the first bar is the picture type; metaflac works out the fields left empty
    // between the bars from the file itself.
    ASSERT_TRUE (runEncoder ({ "metaflac", utf8 ("--set-tag=title=Fl\xc3\xbcss"), "--set-tag=ARTIST=Quartet", "--set-tag=Album=Live", "--import-picture-from=4||||" + pictures.other.getFullPathName(), "--import-picture-from=3||||" + pictures.front.getFullPathName(), "--import-picture-from=3||||" + pictures.secondFront.getFullPathName(), flac.getFullPathName() }));

    auto info = readTags (flac, true, nullptr);
    EXPECT_EQ (info.title, utf8 ("Fl\xc3\xbcss"));
    EXPECT_EQ (info.artist, "Quartet");
    EXPECT_EQ (info.album, "Live");
    EXPECT_EQ (pictureSize (info), 400);
    EXPECT_TRUE (info.pictureFinal);

    // With the second argument false the same file gives no picture, although it holds three.
    EXPECT_TRUE (readTags (flac, false, nullptr).picture.isEmpty());
}

TEST (ContainerTags, FlacBehindId3ReadsBothAndNeverId3v1)
{
    TempFolder temp;
    auto flac = copyTo (untaggedFlac(), temp, "plain.flac");
    ASSERT_TRUE (runEncoder ({ "metaflac", "--set-tag=TITLE=Comment Title", "--set-tag=ALBUM=Comment Album", flac.getFullPathName() }));

    ByteWriter file;
    // The ID3v2 tag holds just an artist and stands before the FLAC stream. Title and album must
    // therefore come from the comments behind it, which in turn have no artist.
    file.raw (id3Tag (3, id3Frame (3, "TPE1", textBody (0, bytesOf ("Id3 Artist"))))).raw (readBytes (flac));
    // An ID3v1 tag of exactly 128 bytes: 3 for the mark, three fields of 30 (8 + 22, 9 + 21, 8 +
    // 22) and 35 for year, comment and genre. It has all three values, so any of them would show
    // if it were read.
    file.text ("TAG").text ("V1 Title").zeros (22).text ("V1 Artist").zeros (21).text ("V1 Album").zeros (22).zeros (35);

    auto info = readTags (temp.write ("behind.flac", file.bytes), false, nullptr);
    EXPECT_EQ (info.artist, "Id3 Artist");
    EXPECT_EQ (info.title, "Comment Title");
    EXPECT_EQ (info.album, "Comment Album");
}

TEST (ContainerTags, VorbisCommentsOverSeveralPages)
{
    TempFolder temp;

    // Names in any case; a long comment first pushes the title onto a later page.
    auto ogg = copyTo (untaggedVorbis(), temp, "long.ogg");
    auto comments = temp.file ("comments.txt");
    // An Ogg page carries at most 255 × 255 = 65025 bytes, so 150000 characters need at least
    // three pages, and the title starts after them.
    comments.replaceWithText ("DESCRIPTION=" + juce::String::repeatedString ("x", 150000) + utf8 ("\ntitle=Late Title\nArtist=Band\nALBUM=\xc3\x85lbum\n"));
    // The raw option takes the file as UTF-8; otherwise the tool would convert it from the
    // character set of the user's locale and the album name could change.
    ASSERT_TRUE (runEncoder ({ "vorbiscomment", "-w", "-R", "-c", comments.getFullPathName(), ogg.getFullPathName() }));

    auto info = readTags (ogg, false, nullptr);
    EXPECT_EQ (info.title, "Late Title");
    EXPECT_EQ (info.artist, "Band");
    EXPECT_EQ (info.album, utf8 ("\xc3\x85lbum"));

    Pictures pictures (temp);
    auto withPictures = copyTo (untaggedVorbis(), temp, "pictures.ogg");
    ASSERT_TRUE (runMutagen (oggPictureScript, withPictures, pictures.paths()));
    auto pictureInfo = readTags (withPictures, true, nullptr);
    EXPECT_EQ (pictureInfo.title, "Picture Song");
    EXPECT_EQ (pictureSize (pictureInfo), 400);
}

TEST (ContainerTags, OpusTagsAndPictures)
{
    TempFolder temp;
    auto source = untaggedWav();

    // A picture of random pixels spreads the OpusTags packet over several pages.
    auto big = writeFile (temp.file ("noise.png"), noisyPng (160));
    // More than the 65025 bytes one page can hold, even before base64 makes the picture a third
    // longer. Raw, the pixels are 160 × 160 × 3 = 76800 bytes.
    ASSERT_GT (big.getSize(), 70000);
    auto opus = temp.file ("tagged.opus");
    // The literal is split after the escape because b and e are hexadecimal digits and would
    // otherwise be read as part of it.
    ASSERT_TRUE (runEncoder ({ "opusenc", "--quiet", "--title", utf8 ("Opus \xc3\x9c"
                                                                      "ber"),
                               "--artist",
                               "Singer",
                               "--album",
                               "Disc",
                               "--picture",
                               "3||||" + big.getFullPathName(),
                               source.getFullPathName(),
                               opus.getFullPathName() }));

    auto info = readTags (opus, true, nullptr);
    EXPECT_EQ (info.title, utf8 ("Opus \xc3\x9c"
                                 "ber"));
    EXPECT_EQ (info.artist, "Singer");
    EXPECT_EQ (info.album, "Disc");
    EXPECT_EQ (pictureSize (info), 160 * 160);

    Pictures pictures (temp);
    auto withPictures = copyTo (untaggedOpus(), temp, "pictures.opus");
    ASSERT_TRUE (runMutagen (oggPictureScript, withPictures, pictures.paths()));
    // Same script and same expectation as for Vorbis: the first front cover wins over the picture
    // of type 0 before it.
    EXPECT_EQ (pictureSize (readTags (withPictures, true, nullptr)), 400);
}

TEST (ContainerTags, Mp4ItemsAndCover)
{
    TempFolder temp;
    auto m4a = copyTo (untaggedMp4(), temp, "song.m4a");

    // A raw literal, so the backslash escapes reach Python unchanged and are decoded there: the
    // item names begin with the character A9, and the title holds an accented i that the check
    // below spells in UTF-8.
    const char* script = R"(
import sys
from mutagen.mp4 import MP4, MP4Cover
f = MP4(sys.argv[1])
f["\xa9nam"] = ["Mp4 T\u00eftle"]
f["\xa9ART"] = ["Mp4 Artist"]
f["\xa9alb"] = ["Mp4 Album"]
f["\xa9day"] = ["2024"]
f["covr"] = [MP4Cover(open(sys.argv[2], "rb").read(), imageformat=MP4Cover.FORMAT_PNG),
             MP4Cover(open(sys.argv[3], "rb").read(), imageformat=MP4Cover.FORMAT_PNG)]
f.save()
)";

    Pictures pictures (temp);
    // MP4 covers carry no picture type, so the 10×10 file, passed over in the other formats, is
    // the one expected here when it comes first.
    ASSERT_TRUE (runMutagen (script, m4a, { pictures.other.getFullPathName(), pictures.front.getFullPathName() }));

    auto info = readTags (m4a, true, nullptr);
    EXPECT_EQ (info.title, utf8 ("Mp4 T\xc3\xaftle"));
    EXPECT_EQ (info.artist, "Mp4 Artist");
    EXPECT_EQ (info.album, "Mp4 Album");
    EXPECT_EQ (pictureSize (info), 100); // the first cover, final
    EXPECT_TRUE (info.pictureFinal);

    // As ffmpeg writes them too.
    auto ffmpegFile = temp.file ("ffmpeg.m4a");
    ASSERT_TRUE (runEncoder ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", untaggedWav().getFullPathName(), "-c:a", "aac", "-metadata", "title=From ffmpeg", "-metadata", "artist=Encoder", "-metadata", "album=Set", ffmpegFile.getFullPathName() }));
    auto ffmpegInfo = readTags (ffmpegFile, false, nullptr);
    EXPECT_EQ (ffmpegInfo.title, "From ffmpeg");
    EXPECT_EQ (ffmpegInfo.artist, "Encoder");
    EXPECT_EQ (ffmpegInfo.album, "Set");
}

TEST (ContainerTags, RiffInfoAndId3Chunks)
{
    TempFolder temp;

    auto info = temp.file ("info.wav");
    // For WAV output ffmpeg stores these values in a LIST chunk of type INFO.
    ASSERT_TRUE (runEncoder ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", untaggedWav().getFullPathName(), "-c:a", "pcm_s16le", "-metadata", "title=Info Title", "-metadata", "artist=Info Artist", "-metadata", "album=Info Album", info.getFullPathName() }));
    auto infoTags = readTags (info, false, nullptr);
    EXPECT_EQ (infoTags.title, "Info Title");
    EXPECT_EQ (infoTags.artist, "Info Artist");
    EXPECT_EQ (infoTags.album, "Info Album");

    // The text frames use two encodings, 3 for UTF-8 and 1 for UTF-16, so both ways of decoding
    // are covered. The untagged file has no ID3 chunk yet, which is why add_tags comes before the
    // frames.
    const char* script = R"(
import sys
from mutagen import File
from mutagen.id3 import TIT2, TPE1, APIC
f = File(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text="Chunk \u00e9"))
f.tags.add(TPE1(encoding=1, text="Chunk Artist"))
f.tags.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=open(sys.argv[2], "rb").read()))
f.save()
)";

    Pictures pictures (temp);

    // The same script serves both containers, whose chunk sizes differ in byte order:
    // little-endian in WAV, big-endian in AIFF.
    for (auto* name : { "id3.wav", "id3.aiff" })
    {
        SCOPED_TRACE (name);
        auto file = copyTo (juce::String (name).endsWith (".wav") ? untaggedWav() : untaggedAiff(), temp, name);
        ASSERT_TRUE (runMutagen (script, file, { pictures.front.getFullPathName() }));
        auto tags = readTags (file, true, nullptr);
        EXPECT_EQ (tags.title, utf8 ("Chunk \xc3\xa9"));
        EXPECT_EQ (tags.artist, "Chunk Artist");
        EXPECT_EQ (pictureSize (tags), 400);
    }

    // Built: INFO values with odd sizes, then an "ID3 " chunk; INFO comes first and wins.
    ByteWriter list;
    // The single byte E9 is not valid UTF-8, so the accented e expected below shows that such a
    // value is read as one-byte characters.
    list.text ("INFO").raw (riffChunk ("INAM", bytesOf ("Odd"))).raw (riffChunk ("IART", bytesOf ("Caf\xe9")));
    // Both chunks offer a title, "Odd" and "Later", so the result tells which one won. They stand
    // before the audio data, with LIST first.
    auto built = riffWave ({ riffChunk ("fmt ", waveFormat (1, 1, 8000, 16)), riffChunk ("LIST", list.bytes), riffChunk ("id3 ", id3Tag (3, id3Frame (3, "TIT2", textBody (0, bytesOf ("Later"))))), riffChunk ("data", Bytes (100, 0)) });
    auto builtTags = readTags (temp.write ("built.wav", built), false, nullptr);
    EXPECT_EQ (builtTags.title, "Odd");
    EXPECT_EQ (builtTags.artist, utf8 ("Caf\xc3\xa9"));
}
} // namespace
