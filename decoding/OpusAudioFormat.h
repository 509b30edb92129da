/*
 * Lets JUCE's format classes open Ogg Opus streams: createReaderFor gives a reader or null, and
 * createWriterFor gives null whatever it is asked. The listed rate and bit depth describe the
 * decoded float samples, not the coded file.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer
{
/** Reads Ogg Opus files through libopusfile: 48 kHz, up to 8 channels in the Vorbis order,
    length without the pre-skip, sample-exact seeking. Reading only.
*/
class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    // The reader takes over the stream. After a failure the stream is deleted if the flag is set,
    // and otherwise stays with the caller.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

    static constexpr const char* formatName = "Opus file";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpusAudioFormat)
};
} // namespace ovrinplayer
