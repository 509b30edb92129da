#pragma once

#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>

namespace ovrinfuzz
{
/** The formats every reader target opens with, registered once. */
inline juce::AudioFormatManager& audioFormats()
{
    static juce::AudioFormatManager formats;
    static const auto registered = (ovrinplayer::registerAudioFormats (formats), true);
    juce::ignoreUnused (registered);
    return formats;
}

/** Every sample a number. */
inline void checkSamples (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            check (std::isfinite (buffer.getSample (ch, i)), "finite samples");
}

/** A short read at the start and one at the end, where corrected lengths end. Decoding more finds
    little that these miss and makes every input many times slower.
*/
inline void readStartAndEnd (juce::AudioFormatReader& reader, bool fromStart, bool finiteSamples)
{
    check (reader.numChannels >= 1 && reader.numChannels <= 8 && reader.lengthInSamples >= 1, "a playable reader");

    constexpr juce::int64 span = 1024;
    const auto n = (int) juce::jmin (reader.lengthInSamples, span);
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, n);

    if (fromStart)
    {
        reader.read (&buffer, 0, n, 0, true, true);

        if (finiteSamples)
            checkSamples (buffer, n);
    }

    reader.read (&buffer, 0, n, reader.lengthInSamples - n, true, true);

    if (finiteSamples)
        checkSamples (buffer, n);
}

/** Opens the input, named with the extension, exactly or quickly, and reads a little of it.
    Only readers that promise it give numbers alone: a float file holds whatever its bytes say.
*/
inline void openAndRead (const uint8_t* data, size_t size, const char* extension, bool finiteSamples = false)
{
    auto file = writeInputFile (data, size, extension);

    // One way per input, picked by the length's parity, which mutations flip: opening both ways
    // every time halved the rate for no more coverage. The quick reader differs mostly in its
    // length, so only its end is read.
    const auto exact = (size & 1) == 0;

    if (auto reader = ovrinplayer::openAudioReader (audioFormats(), file, exact))
        readStartAndEnd (*reader, exact, finiteSamples);
}
} // namespace ovrinfuzz
