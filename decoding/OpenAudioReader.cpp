/*
 * Turns a file into a reader whose length can be relied on for playback limits, or into null. The
 * container is scanned first, and a file named .mp3 also has its leading bytes checked, since the
 * name may not fit the content. A reader is then chosen by extension, or failing that by trying
 * the formats in turn. Its length is afterwards cut down by what the file can hold, except that
 * exact mode replaces an MP3's length with one counted from its frames. Any refusal or exception
 * on the way ends in null.
 */
#include "decoding/OpenAudioReader.h"

#include "decoding/ContainerScan.h"
#include "decoding/FlacEndScan.h"
#include "decoding/LsfMp3Reader.h"
#include "decoding/MpegScan.h"

#include <cstring>

namespace ovrinplayer
{
namespace
{
    constexpr const char* mp3FormatName = "MP3 file";
    constexpr const char* flacFormatName = "FLAC file";

    bool startsWith (const juce::uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

    // Whether a file named .mp3 holds something else that another reader must take.
    // Returns false when the file must be refused outright.
    bool checkMp3Content (juce::InputStream& in, const reader_detail::ContainerInfo& info, bool& avoidMp3)
    {
        juce::int64 offset = 0;

        // Steps over leading tags, so that the checks below see the first bytes of the content
        // itself. At most eight are skipped.
        for (int tags = 0; tags < 8; ++tags)
        {
            juce::uint8 header[10];

            if (! in.setPosition (offset) || in.read (header, 10) != 10)
                break;

            auto length = reader_detail::id3v2TagLength (header, true);

            if (length == 0)
                break;

            offset += length;
        }

        // Zeroed so that a file too short to fill it matches none of the marks below.
        juce::uint8 head[12] = {};

        if (in.setPosition (offset))
            in.read (head, 12);

        // An MP4 file begins with a 4-byte box size, so its type mark stands at offset 4.
        if (std::memcmp (head + 4, "ftyp", 4) == 0)
            return false;

        // The mask keeps the sync and layer bits and ignores the version and protection bits. AAC
        // in ADTS form has layer 0: 0xf1 gives 0xf0 and is refused, while an MP3's 0xfb gives 0xf2
        // and passes.
        if (head[0] == 0xff && (head[1] & 0xf6) == 0xf0)
            return false;

        avoidMp3 = startsWith (head, "fLaC") || startsWith (head, "OggS") || startsWith (head, "FORM")
                   || startsWith (head, "RF64") || (startsWith (head, "RIFF") && ! info.mpegInWave);
        return true;
    }

    // Tries the formats in the order they were registered, leaving out MP3, and the first that
    // accepts the content wins. Each gets a new stream, because a format that fails deletes the
    // one it was given.
    std::unique_ptr<juce::AudioFormatReader> openByContent (juce::AudioFormatManager& formats, const juce::File& file)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);

            if (format->getFormatName() == mp3FormatName)
                continue;

            if (auto stream = file.createInputStream())
                if (auto* reader = format->createReaderFor (stream.release(), true))
                    return std::unique_ptr<juce::AudioFormatReader> (reader);
        }

        return {};
    }

    // Returns false when the file must be refused.
    bool applyMp3Length (std::unique_ptr<juce::AudioFormatReader>& reader, const juce::File& file, bool exactLength)
    {
        reader_detail::MpegFrameMap map;
        auto scan = reader_detail::scanMpegFrames (file, reader->sampleRate, exactLength ? -1 : 2, map);
        // The frame with the Xing, Info or VBRI mark carries no sound: 1001 frames with a mark
        // leave 1000. In exact mode a file with nothing but that frame is refused.
        auto audioFrames = scan.frames - (scan.vbrHeader ? 1 : 0);

        if (scan.frames == 0 || (exactLength && audioFrames == 0))
            return false;

        // Quickly, the reader's own estimate stands: it counts the samples of each layer and
        // version's frames as they are.
        if (! exactLength)
            return true;

        auto* opened = dynamic_cast<reader_detail::Mp3Reader*> (reader.get());

        if (opened == nullptr)
            return false;

        // The stream passes from the old reader to the new one, so the old one must not read
        // again. On failure after this point the caller has to drop it, as openAudioReader does.
        std::unique_ptr<juce::InputStream> stream (opened->releaseStream());
        std::unique_ptr<reader_detail::Mp3Reader> exact;

        if (scan.layer == 3 && scan.lsf)
            exact = std::make_unique<reader_detail::LsfMp3Reader> (stream.release());
        else
            exact = std::make_unique<reader_detail::Mp3Reader> (stream.release());

        if (! exact->isValid())
            return false;

        // Taken from the scan, not the opened reader: 1000 MPEG-1 Layer III frames give 1152000
        // samples, and 576000 for the lower-rate versions.
        const auto samplesPerFrame = scan.layer == 1 ? 384 : (scan.layer == 3 && scan.lsf ? 576 : 1152);
        exact->lengthInSamples = audioFrames * samplesPerFrame;
        exact->setFrameMap (std::move (map), scan);
        reader = std::move (exact);
        return true;
    }
} // namespace

std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormatManager& formats,
                                                          const juce::File& file,
                                                          bool exactLength)
{
    try
    {
        // A folder has a size too, and some decoders spin on its failing reads.
        auto fileSize = file.getSize();

        if (fileSize <= 0 || ! file.existsAsFile())
            return {};

        auto mp3Name = file.hasFileExtension ("mp3");
        reader_detail::ContainerInfo info;
        auto avoidMp3 = false;

        {
            // The scope closes this stream before the readers open the file.
            juce::FileInputStream in (file);

            if (! in.openedOk())
                return {};

            if (! reader_detail::scanContainer (in, fileSize, info, mp3Name))
                return {};

            if (mp3Name && ! checkMp3Content (in, info, avoidMp3))
                return {};
        }

        std::unique_ptr<juce::AudioFormatReader> reader;

        // JUCE picks candidates by file extension here, so a misnamed .mp3 has to skip this step
        // to keep the MP3 format from claiming it.
        if (! avoidMp3)
            reader.reset (formats.createReaderFor (file));

        if (reader == nullptr)
            reader = openByContent (formats, file);

        if (reader == nullptr)
            return {};

        // The rate test is written as a negated range so that NaN fails it too.
        if (reader->numChannels < 1 || reader->numChannels > 8 || ! (reader->sampleRate >= 4000.0 && reader->sampleRate <= 384000.0)
            || reader->lengthInSamples <= 0)
            return {};

        // Whole frames only: 1002 data bytes at 4 bytes a frame allow 250 samples.
        if (info.bytesPerFrame > 0 && info.dataBytes >= 0)
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, info.dataBytes / info.bytesPerFrame);

        // A copy, since the reader it comes from may be replaced before the name is used again.
        auto formatName = reader->getFormatName();

        if (formatName == flacFormatName)
        {
            juce::int64 staleSeekTable = -1;

            if (! reader_detail::flacLayoutIsSound (file, staleSeekTable))
                return {};

            // A file cut short keeps the seek table made for all of it: the decoder reads the
            // file without it, seeking by the file's own frames.
            if (staleSeekTable >= 0)
            {
                auto* format = formats.findFormatForFileExtension ("flac");
                auto stream = reader_detail::openWithBlockAsPadding (file, staleSeekTable);
                std::unique_ptr<juce::AudioFormatReader> plain (format != nullptr && stream != nullptr ? format->createReaderFor (stream.release(), true) : nullptr);

                if (plain == nullptr)
                    return {};

                // Saved before the swap, because the new reader starts with its own length and
                // would lose the limit already applied.
                const auto length = reader->lengthInSamples;
                reader = std::move (plain);
                reader->lengthInSamples = juce::jmin (reader->lengthInSamples, length);
            }
        }

        if (formatName == mp3FormatName)
        {
            if (! applyMp3Length (reader, file, exactLength))
                return {};
        }
        else if (formatName == flacFormatName && exactLength)
        {
            auto end = reader_detail::findFlacEndSample (file);

            // Without a positive end position the length stays as it was.
            if (end > 0)
                reader->lengthInSamples = juce::jmin (reader->lengthInSamples, end);
        }
        else if (info.bytesPerFrame <= 0)
        {
            // Nothing plays longer than it would at 400 bits per second.
            auto limit = (juce::int64) ((double) fileSize * 8.0 / 400.0 * reader->sampleRate);
            // A 1000-byte file gets at most 20 seconds, 882000 samples at 44100 Hz. FLAC files
            // opened in quick mode can come through here too.
            reader->lengthInSamples = juce::jmin (reader->lengthInSamples, limit);
        }

        // Caps the length at 24 hours, the same span the frame scan covers by default.
        reader->lengthInSamples = juce::jmin (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 86400.0));

        // The cuts above round down and can leave nothing to play.
        if (reader->lengthInSamples < 1)
            return {};

        return reader;
    }
    catch (...)
    {
        return {};
    }
}

const juce::StringArray& audioFileExtensions()
{
    static const juce::StringArray extensions { "mp3", "wav", "wave", "bwf", "flac", "ogg", "oga", "opus", "aif", "aiff", "aifc" };
    return extensions;
}
} // namespace ovrinplayer
