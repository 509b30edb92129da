#include "decoding/OpusAudioFormat.h"
#include "fuzz/OpenReaderFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Four reads, each placed by two bytes as a fraction of the length; the rest is the file.
    constexpr size_t placeBytes = 8;

    if (size < placeBytes)
        return 0;

    static ovrinplayer::OpusAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (data + placeBytes, size - placeBytes, false), true));

    if (reader == nullptr)
        return 0;

    ovrinfuzz::check (reader->numChannels >= 1 && reader->numChannels <= 8 && reader->lengthInSamples > 0, "a playable reader");
    ovrinfuzz::check (reader->sampleRate == 48000.0, "48 kHz");

    constexpr int span = 960;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, span);

    for (size_t i = 0; i < placeBytes; i += 2)
    {
        const auto place = (juce::int64) (data[i] | (data[i + 1] << 8));
        // Up to a little past the end, which must read as silence.
        const auto start = (reader->lengthInSamples + span) * place / 65536 - span / 2;
        buffer.clear();
        ovrinfuzz::check (reader->read (&buffer, 0, span, start, true, true), "a read succeeds");
        ovrinfuzz::checkSamples (buffer, span);
    }

    return 0;
}
