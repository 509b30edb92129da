/*
 * Makes the inputs for the tag tests: pictures encoded in memory, short untagged audio, and ID3v2
 * tags put together byte by byte. The audio comes from one generated source in the shared material
 * cache, so a test takes its own file through copyTo before a tagger writes to it. The byte
 * builders nest: textBody gives a frame's body, id3Frame wraps it, and id3Tag puts the header
 * before the joined frames. File helpers report trouble as non-fatal expectations and still
 * return.
 */
#include "TagFixtures.h"

#include <gtest/gtest.h>

namespace ovrintest::tags
{
namespace
{
    juce::MemoryBlock encodePicture (juce::ImageFileFormat& format, int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        {
            // The context has a scope of its own, so drawing has ended before the image is
            // encoded.
            juce::Graphics g (image);
            g.fillAll (colour);
            g.setColour (juce::Colours::white);
            // Halving a side of 1 gives 0, so jmax keeps the white corner at least one pixel wide
            // and high.
            g.fillRect (0, 0, juce::jmax (1, width / 2), juce::jmax (1, height / 2));
        }

        juce::MemoryOutputStream out;
        EXPECT_TRUE (format.writeImageToStream (image, out));
        return out.getMemoryBlock();
    }

    MaterialCache& cache() { return MaterialCache::get(); }

    juce::File source() { return cache().music (2, 44100.0, 0.5); }
} // namespace

juce::MemoryBlock pngPicture (int width, int height, juce::Colour colour)
{
    juce::PNGImageFormat png;
    return encodePicture (png, width, height, colour);
}

juce::MemoryBlock jpegPicture (int width, int height, juce::Colour colour)
{
    juce::JPEGImageFormat jpeg;
    return encodePicture (jpeg, width, height, colour);
}

juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();

    // The framework's replacement deletes the file for no bytes; an empty file is wanted.
    if (bytes.isEmpty())
        EXPECT_TRUE (file.deleteFile() && file.create());
    else
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    return file;
}

juce::File untaggedMp3()
{
    return cache().encode ("plain.mp3", source(), { "lame", "--quiet", "-b", "64", "$in", "$out" });
}

juce::File untaggedFlac()
{
    return cache().encode ("plain.flac", source(), { "flac", "-s", "-f", "-o", "$out", "$in" });
}

juce::File untaggedVorbis()
{
    return cache().encode ("plain.ogg", source(), { "oggenc", "-Q", "-q", "0", "-o", "$out", "$in" });
}

juce::File untaggedOpus()
{
    return cache().encode ("plain.opus", source(), { "opusenc", "--quiet", "$in", "$out" });
}

juce::File untaggedMp4()
{
    return cache().encode ("plain.m4a", source(), { "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", "$in", "-c:a", "aac", "-b:a", "64k", "$out" });
}

juce::File untaggedWav()
{
    // This is the very file the other formats are encoded from, so changing it in place would
    // change their input too.
    return source();
}

juce::File untaggedAiff()
{
    return cache().encode ("plain.aiff", source(), { "sox", "$in", "$out" });
}

juce::File copyTo (const juce::File& from, const TempFolder& folder, const juce::String& name)
{
    auto to = folder.file (name);
    to.getParentDirectory().createDirectory();
    EXPECT_TRUE (from.existsAsFile()) << from.getFullPathName();
    EXPECT_TRUE (from.copyFileTo (to));
    return to;
}

bool runMutagen (const juce::String& script, const juce::File& file, const juce::StringArray& extra)
{
    // With "-c" Python puts "-c" itself in sys.argv[0], which makes the file argument 1 and the
    // first extra argument 2.
    juce::StringArray command { "/usr/bin/python3", "-c", script, file.getFullPathName() };
    command.addArray (extra);
    juce::String output;
    auto code = runProgram (command, &output);
    EXPECT_EQ (code, 0) << output;
    return code == 0;
}

Bytes id3Tag (int version, const Bytes& frames, int flags)
{
    ByteWriter w;
    w.text ("ID3").u8 (version).u8 (0).u8 (flags);
    auto size = (juce::uint32) frames.size();
    // Seven bits go into each byte, highest first, so the top bits stay clear: 300 becomes 0, 0,
    // 2, 44. The size counts the frames without the ten header bytes.
    w.u8 ((int) ((size >> 21) & 0x7f)).u8 ((int) ((size >> 14) & 0x7f)).u8 ((int) ((size >> 7) & 0x7f)).u8 ((int) (size & 0x7f));
    w.raw (frames);
    return w.bytes;
}

Bytes id3Frame (int version, const char* id, const Bytes& body, int flags2, bool plainSize)
{
    ByteWriter w;
    w.text (id);
    auto size = (juce::uint32) body.size();

    // The two forms agree up to 127 and then part: a body of 200 bytes is 0, 0, 1, 72 synchsafe
    // but 0, 0, 0, 200 plain.
    if (version == 4 && ! plainSize)
        w.u8 ((int) ((size >> 21) & 0x7f)).u8 ((int) ((size >> 14) & 0x7f)).u8 ((int) ((size >> 7) & 0x7f)).u8 ((int) (size & 0x7f));
    else
        w.u32be (size);

    w.u8 (0).u8 (flags2).raw (body);
    return w.bytes;
}

Bytes textBody (int encoding, const Bytes& text)
{
    ByteWriter w;
    w.u8 (encoding).raw (text);
    return w.bytes;
}

Bytes bytesOf (const char* text)
{
    return Bytes (text, text + std::strlen (text));
}
} // namespace ovrintest::tags
