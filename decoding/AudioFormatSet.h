#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer
{
/** Registers the formats every part of the player decodes with, in the order that the reader
    selection relies on: WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3.
*/
void registerAudioFormats (juce::AudioFormatManager& formats);
} // namespace ovrinplayer
