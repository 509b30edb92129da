/*
 * Hands a format manager one instance of each decoder the player uses, with WAV flagged as the
 * default format.
 */
#include "decoding/AudioFormatSet.h"

#include "decoding/FlacAudioFormat.h"
#include "decoding/Mp3AudioFormat.h"
#include "decoding/OpusAudioFormat.h"
#include "decoding/VorbisAudioFormat.h"

namespace ovrinplayer
{
void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // The manager takes ownership of each format.
    formats.registerFormat (std::make_unique<juce::WavAudioFormat>().release(), true);
    formats.registerFormat (std::make_unique<juce::AiffAudioFormat>().release(), false);
    // From here on the formats are the project's own classes; inside this namespace
    // FlacAudioFormat is found before JUCE's class of that name.
    formats.registerFormat (std::make_unique<FlacAudioFormat>().release(), false);
    formats.registerFormat (std::make_unique<VorbisAudioFormat>().release(), false);
    formats.registerFormat (std::make_unique<OpusAudioFormat>().release(), false);
    formats.registerFormat (std::make_unique<Mp3AudioFormat>().release(), false);
}
} // namespace ovrinplayer
