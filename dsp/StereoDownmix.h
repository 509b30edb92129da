#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer
{
/** For each channel count 1 to 8, the source channel of each working channel: turns the Vorbis I
    channel order into the WAVE order (front left, front right, centre, LFE, ...).
*/
extern const int VorbisToWave[9][8];

/** Mixes up to eight channels down to stereo: centre (and the back centre of 6.1) to both sides
    at -3 dB, LFE dropped, the other channels alternately to left and right at -3 dB. Channels past the eighth are ignored.
    With vorbisOrder the channels are first put into WAVE order.
*/
void downmixToStereo (const float* const* channels, int numChannels, float* left, float* right, int n, bool vorbisOrder);

/** True for the readers whose channels come in the Vorbis order: Ogg Vorbis, and Opus, which
    decodes to the same order.
*/
bool usesVorbisChannelOrder (const juce::String& formatName);
} // namespace ovrinplayer
