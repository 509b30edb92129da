/*
 * Declares the JUCE format that turns a stream into an Mp3Reader.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer
{
/** MPEG audio files ("MP3 file"), decoded by libmpg123; reading only. */
class Mp3AudioFormat : public juce::AudioFormat
{
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    // The returned reader owns sourceStream. A null result means it could not be opened; the
    // stream is then deleted only if deleteStreamIfOpeningFails is true.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    // Returns null whatever the arguments, and leaves the output stream alone.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3AudioFormat)
};
} // namespace ovrinplayer
