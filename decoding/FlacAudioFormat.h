#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer
{
/** Reads FLAC files through libFLAC. Unlike the framework's reader it checks each frame against
    the stream's own description: a frame of another channel count or sample size, as a damaged
    file holds, plays as silence instead of being read through pointers the library never set.
    Reading only.
*/
class FlacAudioFormat : public juce::AudioFormat
{
public:
    FlacAudioFormat();
    ~FlacAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

    static constexpr const char* formatName = "FLAC file";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlacAudioFormat)
};
} // namespace ovrinplayer
