#include "fuzz/OpenReaderFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Four reads, each placed by two bytes as a fraction of the length; the rest is the file.
    constexpr size_t placeBytes = 8;

    if (size < placeBytes)
        return 0;

    auto file = ovrinfuzz::writeInputFile (data + placeBytes, size - placeBytes, ".mp3");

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
        const auto read = reader->read (&buffer, 0, span, start, true, true);

        // The MPEG decoder fails a read only where the file lost bytes, which these never do;
        // another format's reader may report what it cannot decode.
        ovrinfuzz::check (read || reader->getFormatName() != "MP3 file", "a read succeeds");
        ovrinfuzz::checkSamples (buffer, span);

        // Nothing past the length.
        const auto past = (int) juce::jlimit ((juce::int64) 0, (juce::int64) span, reader->lengthInSamples - start);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            ovrinfuzz::check (buffer.findMinMax (ch, past, span - past) == juce::Range<float>(), "silence past the length");
    }

    return 0;
}
