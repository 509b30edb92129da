#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer::reader_detail
{
/** Wraps the framework's MP3 reader for MPEG-2 and 2.5 Layer III files (576 samples a frame),
    whose length the decoder gets wrong; the creator sets the true length.
*/
class LsfMp3Reader : public juce::AudioFormatReader
{
public:
    explicit LsfMp3Reader (std::unique_ptr<juce::AudioFormatReader> wrapped);
    ~LsfMp3Reader() override;

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> wrapped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LsfMp3Reader)
};
} // namespace ovrinplayer::reader_detail
