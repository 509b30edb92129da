#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer
{
/** Ogg Vorbis under the framework's name and extensions, read through libvorbisfile's float
    decoder straight into the caller's buffer. Writing stays the framework's.
*/
class VorbisAudioFormat : public juce::OggVorbisAudioFormat
{
public:
    VorbisAudioFormat();
    ~VorbisAudioFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::OggVorbisAudioFormat::createReaderFor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorbisAudioFormat)
};
} // namespace ovrinplayer
