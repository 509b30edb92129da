#pragma once

#include "decoding/Mp3FrameIndex.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace ovrinplayer::reader_detail
{
/** Reads an MPEG audio file with the framework's decoder so that a read from any position gives
    the samples that a read of the whole file from the start gives there, and silence from its
    length on.

    The decoder's own seeking misplaces reads by a frame or more; this one never asks it to seek.
    It keeps one decoder running while reads follow on, and for any other read starts a new one on
    a frame shortly before, as the frame index directs, and discards what comes before the read.
*/
class SeekableMp3Reader : public juce::AudioFormatReader
{
public:
    /** Takes the rate, channels and length from the framework's reader of the same file. */
    SeekableMp3Reader (const juce::File& file, const juce::AudioFormatReader& opened, Mp3FrameIndex index);
    ~SeekableMp3Reader() override;

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    bool moveTo (juce::int64 sample);
    bool startDecoder (juce::int64 sample);
    bool decode (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, int numSamples);

    Mp3FrameIndex index;
    std::unique_ptr<juce::InputStream> source; // open from the start, so that a removed file still plays
    std::unique_ptr<juce::InputStream> indexStream;
    std::unique_ptr<juce::AudioFormatReader> decoder;
    juce::int64 decoderStart = 0, decoderEnd = 0, position = -1;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeekableMp3Reader)
};
} // namespace ovrinplayer::reader_detail
