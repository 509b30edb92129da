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

    It decodes a frame at a time. What a damaged file cannot give is silence: a frame that decodes
    to values no sound has, and whatever the decoder cannot deliver of the frames the scan counted.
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
    bool loadFrame (juce::int64 start);
    void decodeFrame();
    bool startDecoder (juce::int64 sample);
    bool lostFrames() const;

    Mp3FrameIndex index;
    std::unique_ptr<juce::InputStream> source; // open from the start, so that a removed file still plays
    std::unique_ptr<juce::InputStream> indexStream;
    std::unique_ptr<juce::AudioFormatReader> decoder;
    juce::int64 decoderStart = 0, decoderEnd = 0, position = -1;
    bool decoderDry = false;        // it gave all it could before the end of its run
    juce::AudioBuffer<float> frame; // the last frame decoded, whole, so that every read judges it alike
    juce::int64 frameStart = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeekableMp3Reader)
};
} // namespace ovrinplayer::reader_detail
