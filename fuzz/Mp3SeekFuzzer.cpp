#include "decoding/Mp3FrameIndex.h"
#include "fuzz/OpenReaderFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace ovrinplayer::reader_detail;

    // Four reads, each placed by two bytes as a fraction of the length; the rest is the file.
    constexpr size_t placeBytes = 8;

    if (size < placeBytes)
        return 0;

    auto file = ovrinfuzz::writeInputFile (data + placeBytes, size - placeBytes, ".mp3");

    // The index on its own, at the frames the places name.
    {
        MpegFrameMap map;
        const auto scan = scanMpegFrames (file, 44100.0, -1, map);

        if (scan.frames > 0)
        {
            const Mp3FrameIndex index (std::move (map), scan);
            juce::FileInputStream in (file);
            const auto frames = index.getNumAudioFrames();

            for (size_t i = 0; i < placeBytes; i += 2)
            {
                const auto frame = (frames + 2) * (juce::int64) (data[i] | (data[i + 1] << 8)) / 65536 - 1;
                const auto start = index.findStart (in, frame);

                // Frames out of range stand for the first or the last.
                const auto target = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, frames - 1), frame);

                if (start.frame >= 0)
                {
                    ovrinfuzz::check (start.frame <= target && target < start.endFrame && start.endFrame <= frames, "a start before the frame, in its run");
                    ovrinfuzz::check (start.offset < start.endOffset && start.endOffset <= (juce::int64) (size - placeBytes), "a start within the file");

                    for (const auto& patch : start.patches)
                        ovrinfuzz::check (patch.position >= start.offset && patch.position < start.endOffset, "patches within the run");
                }
            }
        }
    }

    // The reader the player gets, read at the places in turn, so that each read starts anew.
    auto reader = ovrinplayer::openAudioReader (ovrinfuzz::audioFormats(), file, true);

    if (reader == nullptr)
        return 0;

    // Another format's content under the name opens with that format's reader.
    ovrinfuzz::check (reader->numChannels >= 1 && reader->numChannels <= 8 && reader->lengthInSamples > 0, "a playable reader");

    constexpr int span = 1500;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, span);

    for (size_t i = 0; i < placeBytes; i += 2)
    {
        const auto place = (juce::int64) (data[i] | (data[i + 1] << 8));
        const auto start = (reader->lengthInSamples + span) * place / 65536 - span / 2;
        buffer.clear();
        ovrinfuzz::check (reader->read (&buffer, 0, span, start, true, true), "a read succeeds");
        ovrinfuzz::checkSamples (buffer, span);
    }

    return 0;
}
