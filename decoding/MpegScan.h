#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovrinplayer::reader_detail
{
/** One parsed MPEG audio frame header; all zero when the bytes are not a valid header. */
struct MpegHeader
{
    juce::int32 frameBytes = 0;
    juce::int32 versionBits = 0; // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    juce::int32 layer = 0;
    juce::int32 sampleRate = 0;
    juce::int32 samplesPerFrame = 0;
    bool lsf = false;

    bool isValid() const noexcept { return frameBytes > 4; }

    /** Same version, layer and sample rate: frames of one stream. */
    bool sameStreamAs (const MpegHeader& other) const noexcept
    {
        return versionBits == other.versionBits && layer == other.layer && sampleRate == other.sampleRate;
    }
};

/** The result of counting the frames of an MPEG audio file. */
struct MpegScan
{
    juce::int64 frames = 0;
    juce::int32 layer = 0;
    bool lsf = false;
    bool vbrHeader = false;
};

MpegHeader parseMpegHeader (const juce::uint8 bytes[4]);

/** The bit rate of a valid header in bit/s; 0 for bytes that are not one. */
int mpegBitRate (const juce::uint8 bytes[4]);

/** Counts the audio frames of a file, following each frame to the next matching header.
    A negative frameLimit means enough frames for 24 hours at the given rate.
*/
MpegScan scanMpegFrames (const juce::File& file, double sampleRate, juce::int64 frameLimit);

/** Where a scan found the frames: the file offsets of frames 0, interval, 2 × interval and so
    on, and the runs of frames that follow one another with nothing between them.
*/
struct MpegFrameMap
{
    struct Run
    {
        juce::int64 firstFrame = 0, start = 0, end = 0; // end: just past the run's last frame
    };

    int interval = 16;
    std::vector<juce::int64> offsets;
    std::vector<Run> runs;
};

/** The same scan, filling in the map too. Past maxRuns, the last run takes in the rest. */
MpegScan scanMpegFrames (const juce::File& file, double sampleRate, juce::int64 frameLimit, MpegFrameMap& map, size_t maxRuns = 4096);

/** The same scan over a stream, from its start; the stream's position is left anywhere. */
MpegScan scanMpegFrames (juce::InputStream& in, double sampleRate, juce::int64 frameLimit, MpegFrameMap& map, size_t maxRuns = 4096);

/** The size of an ID3v2 tag from its 10-byte header, footer included; 0 when it is no ID3v2 header. */
juce::int64 id3v2TagLength (const juce::uint8 header[10], bool countFooter);
} // namespace ovrinplayer::reader_detail
