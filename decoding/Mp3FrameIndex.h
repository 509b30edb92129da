#pragma once

#include "decoding/MpegScan.h"
#include "decoding/PatchedInputStream.h"

#include <vector>

namespace ovrinplayer::reader_detail
{
/** Where the frames of an MPEG audio file lie, and how to start the framework's decoder at any of
    them so that it gives, from a chosen frame on, exactly the samples it gives when it plays the
    frames from the first one.

    That decoder gives no samples at all for a first Layer III frame that borrows bytes from the
    frames before it, any number of samples for a frame whose borrowed bytes it never read, and
    none for a first frame that reads as a Xing or Info header; and its synthesis filter goes
    round a cycle of 8 frames, on which its output depends to the last bit. So a start is always
    a multiple of 8 frames into a run of frames; the frames before the first whose borrowed bytes
    are all known are read as silent frames, which still lend their bytes onwards; a header tag
    in the first frame is hidden; and the output is exact a few frames after that.

    Each run of frames that follow one another without a gap is decoded on its own, so that the
    decoder never meets what lies between them.
*/
class Mp3FrameIndex
{
public:
    struct StartPoint
    {
        juce::int64 frame = -1;   // the audio frame the decoder starts on; -1 when there is none
        juce::int64 endFrame = 0; // the audio frame after the last of its run
        juce::int64 offset = 0, endOffset = 0;
        std::vector<BytePatch> patches;
    };

    Mp3FrameIndex (MpegFrameMap map, const MpegScan& scan);

    int getSamplesPerFrame() const noexcept { return samplesPerFrame; }
    juce::int64 getNumAudioFrames() const noexcept { return numAudioFrames; }
    /** Where the last frame the scan found ends in the file. */
    juce::int64 getEndOffset() const noexcept { return map.runs.empty() ? 0 : map.runs.back().end; }

    /** Where to start decoding so that audio frame 'frame' and those after it in its run come out exactly. */
    StartPoint findStart (juce::InputStream& file, juce::int64 frame) const;

private:
    struct Frame
    {
        juce::int64 offset = 0;
        juce::uint8 modeByte = 0;
        int sideStart = 0, sideSize = 0, mainDataBegin = 0, payload = 0;
        int tagAt = -1; // where a Xing or Info tag starts in the frame
    };

    struct Cursor
    {
        juce::int64 position = 0, scanFrame = 0;
        MpegHeader stream;
    };

    size_t findRun (juce::int64 scanFrame) const;
    bool moveCursor (juce::InputStream& file, const MpegFrameMap::Run& run, juce::int64 scanFrame, Cursor& cursor) const;
    bool readFrame (juce::InputStream& file, const MpegFrameMap::Run& run, Cursor& cursor, Frame& frame) const;
    void silence (const Frame& frame, int mainDataBegin, std::vector<BytePatch>& patches) const;

    MpegFrameMap map;
    juce::int64 numScanFrames = 0, firstAudioFrame = 0, numAudioFrames = 0;
    int layer = 0, samplesPerFrame = 1152;
    bool lsf = false;
};
} // namespace ovrinplayer::reader_detail
