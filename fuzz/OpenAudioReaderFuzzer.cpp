#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"
#include "fuzz/FuzzSupport.h"

namespace
{
void readSome (juce::AudioFormatReader& reader, bool fromStart)
{
    ovrinfuzz::check (reader.numChannels >= 1 && reader.numChannels <= 8 && reader.lengthInSamples >= 1, "a playable reader");

    // At most a second from the start, and the last moments, where corrected lengths end.
    auto head = fromStart ? (int) juce::jmin<juce::int64> (reader.lengthInSamples, (juce::int64) reader.sampleRate) : 0;
    auto tail = (int) juce::jmin<juce::int64> (reader.lengthInSamples, 4096);
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, juce::jmax (head, tail));

    if (head > 0)
        reader.read (&buffer, 0, head, 0, true, true);

    reader.read (&buffer, 0, tail, reader.lengthInSamples - tail, true, true);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const auto registered = (ovrinplayer::registerAudioFormats (formats), true);
    juce::ignoreUnused (registered);

    if (size < 1)
        return 0;

    // The first byte picks the name, the rest is the file.
    const auto& extensions = ovrinplayer::audioFileExtensions();
    auto extension = "." + extensions[data[0] % extensions.size()];
    auto file = ovrinfuzz::writeInputFile (data + 1, size - 1, extension.toRawUTF8());

    // The quick reader differs mostly in its length, so only its end is read.
    for (auto exact : { true, false })
        if (auto reader = ovrinplayer::openAudioReader (formats, file, exact))
            readSome (*reader, exact);

    return 0;
}
