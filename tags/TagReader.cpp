/*
 * Reads one file's title, artist, album and, on request, its picture. readTags lets parseFile
 * choose a parser from the first twelve bytes, and the parsers write into a shared TagInfo through
 * the TagSource. Afterwards it drops a picture whose header is unusable, looks for one in the
 * folder and falls back to the file name for a missing title.
 */
#include "TagReader.h"

#include "ContainerTags.h"
#include "CoverArt.h"
#include "Id3Tags.h"
#include "TagSource.h"

#include <cstring>

namespace ovrinplayer
{
namespace
{
    using namespace tag_detail;

    void parseFile (TagSource& source)
    {
        // Twelve bytes reach the type at offset 8 of RIFF and FORM files.
        if (source.length < 12)
            return;

        juce::uint8 head[12];

        if (! source.readAt (0, head, 12))
            return;

        if (std::memcmp (head, "ID3", 3) == 0)
        {
            const auto tagEnd = (juce::int64) 10 + synchsafe (head + 6);
            // Only the read is limited; tagEnd stays unclamped because it marks where the audio
            // should begin.
            const auto size = juce::jmin (tagEnd, source.length, TagSource::maxReadBytes);
            juce::MemoryBlock tag;

            if (source.readBlock (0, size, tag))
                parseId3v2 (source, static_cast<const juce::uint8*> (tag.getData()), tag.getSize());

            juce::uint8 marker[4];

            // An ID3 tag may stand before a FLAC stream. The subtraction is signed, so a tagEnd
            // past the file gives a negative number and fails the test.
            if (source.length - tagEnd >= 4 && source.readAt (tagEnd, marker, 4) && std::memcmp (marker, "fLaC", 4) == 0)
                parseFlacBlocks (source, tagEnd + 4);
            else
                parseId3v1 (source);
        }
        else if (std::memcmp (head, "fLaC", 4) == 0)
        {
            parseFlacBlocks (source, 4);
        }
        else if (std::memcmp (head + 4, "ftyp", 4) == 0)
        {
            parseMp4 (source);
        }
        else if (std::memcmp (head, "OggS", 4) == 0)
        {
            parseOgg (source);
        }
        else if (std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0)
        {
            parseRiffChunks (source, false);
        }
        else if (std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0))
        {
            parseRiffChunks (source, true);
        }
        else
        {
            parseId3v1 (source);
        }
    }

    // True for track numbers such as "01" or "1-02". At least one digit is required, so
    // punctuation alone does not count.
    bool isNumber (const juce::String& text)
    {
        return text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789.-_ ");
    }
} // namespace

void titleFromFileName (const juce::File& file, TagInfo& info)
{
    auto base = file.getFileNameWithoutExtension();
    // The first separator splits the name: "A - B - C" gives artist "A" and title "B - C".
    auto separator = base.indexOf (" - ");

    if (separator >= 0)
    {
        auto before = base.substring (0, separator).trim();
        auto after = base.substring (separator + 3).trim();

        if (before.isNotEmpty() && after.isNotEmpty())
        {
            info.title = after;

            // "01 - Intro" sets just the title, and an artist found in the tags is kept.
            if (info.artist.isEmpty() && ! isNumber (before))
                info.artist = before;

            return;
        }
    }

    info.title = base;
}

TagInfo readTags (const juce::File& file, bool wantPicture, const std::atomic<bool>* cancel)
{
    TagInfo info;
    info.wantPicture = wantPicture;

    try
    {
        TagSource source (file, info, cancel);
        parseFile (source);
    }
    catch (...)
    {
        // A hostile file must never stop the caller; what was read before stays.
    }

    // A separate block, so that the fallbacks still run when parsing threw.
    try
    {
        // Must come before the folder search, which runs only while no picture is held.
        // pictureFinal is cleared so that a replacement can be taken.
        if (! info.picture.isEmpty() && imagePixelCount (static_cast<const juce::uint8*> (info.picture.getData()), info.picture.getSize()) <= 0)
        {
            info.picture.reset();
            info.pictureFinal = false;
        }

        // Cancelling skips the folder search, but the title fallback still runs.
        if (wantPicture && info.picture.isEmpty() && file.existsAsFile() && ! (cancel != nullptr && cancel->load()))
            findFolderPicture (file, info);

        if (info.title.isEmpty())
            titleFromFileName (file, info);
    }
    catch (...)
    {
    }

    return info;
}
} // namespace ovrinplayer
