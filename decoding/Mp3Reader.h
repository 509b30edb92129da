#pragma once

#include "decoding/MpegScan.h"

#include <juce_audio_formats/juce_audio_formats.h>

struct mpg123_handle_struct;

namespace ovrinplayer::reader_detail
{
/** Decodes MPEG audio (Layers I, II and III, all versions) with libmpg123, from the stream it is
    given, as 32-bit float.

    Sample positions follow the frames that scanMpegFrames counts: audio frame n starts at sample
    n × samples per frame, and nothing plays past the last counted frame. Only the bytes of the
    counted frames reach the decoder, one run of adjoining frames at a time, so junk and tags
    between frames can neither shift the samples nor be decoded as sound.

    A read anywhere gives exactly what a read from the start gives there: the decoder starts
    afresh on a frame a multiple of 8 frames into its run, far enough back for the bit reservoir
    and the filter banks to fill, and its output is dropped up to the read. Frames that cannot be
    decoded are silence; a read fails only where the stream has lost bytes of counted frames.

    The length is an estimate from the first frame (its Xing, Info or VBRI count, or the stream's
    size) until the owner sets the exact one.
*/
class Mp3Reader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream; check isValid() before use. */
    explicit Mp3Reader (juce::InputStream* source);
    ~Mp3Reader() override;

    /** Whether the stream holds MPEG audio frames that the decoder accepts. */
    bool isValid() const noexcept { return handle != nullptr; }

    /** Hands back the stream, which the reader then no longer reads or deletes. */
    juce::InputStream* releaseStream() noexcept;

    /** The frames of this same stream, as a scan found them; saves the reader its own scan. */
    void setFrameMap (MpegFrameMap map, const MpegScan& scan);

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    void scanIfNeeded();
    bool findFrame (juce::int64 audioFrame);
    bool startSession (juce::int64 scanFrame);
    void feedFirstFrame();
    bool decodeNext();
    juce::int64 offsetOfFrame (size_t run, juce::int64 scanFrame);
    size_t findRun (juce::int64 scanFrame) const;
    juce::int64 estimateLength (juce::int64 firstOffset, const MpegHeader& first, int smallestFrame);

    mpg123_handle_struct* handle = nullptr;
    MpegFrameMap map;
    bool haveMap = false;
    juce::int64 numScanFrames = 0, firstAudioFrame = 0;
    int samplesPerFrame = 1152, settleFrames = 4;

    // The running decoder: the scan frames it was started on and will give next, and the bytes
    // of its run still to feed.
    bool sessionOpen = false, sessionDry = false;
    size_t sessionRun = 0;
    juce::int64 sessionStart = 0, sessionNext = 0, feedPosition = 0, feedEnd = 0;
    bool lostBytes = false;

    juce::AudioBuffer<float> frame; // the last frame decoded
    juce::int64 frameIndex = -1;    // its audio frame
    juce::HeapBlock<juce::uint8> feedBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3Reader)
};
} // namespace ovrinplayer::reader_detail
