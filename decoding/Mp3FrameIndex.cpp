#include "decoding/Mp3FrameIndex.h"

#include "decoding/XingTag.h"

#include <algorithm>

namespace ovrinplayer::reader_detail
{
namespace
{
    // The decoder's synthesis state repeats every 8 frames of any layer and version.
    constexpr juce::int64 startAlignment = 8;

    // How far back a start may move to find the bytes that a frame borrows.
    constexpr int maxStartRetries = 16;

    // What the decoder keeps of a frame for the next one to borrow.
    constexpr int keptBytes = 512;
} // namespace

Mp3FrameIndex::Mp3FrameIndex (MpegFrameMap frameMap, const MpegScan& scan)
    : map (std::move (frameMap))
    , numScanFrames (scan.frames)
    , firstAudioFrame (scan.vbrHeader ? 1 : 0)
    , numAudioFrames (juce::jmax ((juce::int64) 0, scan.frames - (scan.vbrHeader ? 1 : 0)))
    , layer (scan.layer)
    , samplesPerFrame (scan.layer == 1 ? 384 : (scan.layer == 3 && scan.lsf ? 576 : 1152))
    , lsf (scan.lsf)
{
    map.interval = juce::jmax (1, map.interval);
}

size_t Mp3FrameIndex::findRun (juce::int64 scanFrame) const
{
    auto after = std::upper_bound (map.runs.begin(), map.runs.end(), scanFrame, [] (juce::int64 f, const MpegFrameMap::Run& r) { return f < r.firstFrame; });
    return after == map.runs.begin() ? 0 : (size_t) (after - map.runs.begin() - 1);
}

bool Mp3FrameIndex::readFrame (juce::InputStream& file, const MpegFrameMap::Run& run, Cursor& cursor, Frame& frame) const
{
    juce::uint8 bytes[44] = {};

    if (! file.setPosition (cursor.position) || file.read (bytes, 4) != 4)
        return false;

    auto header = parseMpegHeader (bytes);

    // The scan followed frames from header to header; where they stop doing so, so does this.
    if (! header.isValid() || (cursor.stream.isValid() && ! header.sameStreamAs (cursor.stream))
        || cursor.position + header.frameBytes > run.end)
        return false;

    frame = {};
    frame.offset = cursor.position;
    frame.modeByte = bytes[3];

    if (layer == 3)
    {
        auto mono = (bytes[3] >> 6) == 3;
        frame.sideStart = (bytes[1] & 1) == 0 ? 6 : 4; // after the CRC when there is one
        frame.sideSize = lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
        file.read (bytes + 4, 40);
        auto* side = bytes + frame.sideStart;
        frame.mainDataBegin = lsf ? side[0] : ((side[0] << 1) | (side[1] >> 7));
        frame.payload = juce::jmax (0, header.frameBytes - frame.sideStart - frame.sideSize);

        frame.tagAt = findXingTag (bytes, (int) sizeof (bytes)).offset;
    }

    cursor.stream = header;
    cursor.position += header.frameBytes;
    ++cursor.scanFrame;
    return true;
}

bool Mp3FrameIndex::moveCursor (juce::InputStream& file, const MpegFrameMap::Run& run, juce::int64 scanFrame, Cursor& cursor) const
{
    if (map.offsets.empty())
        return false;

    auto checkpoint = juce::jmin (scanFrame / map.interval, (juce::int64) map.offsets.size() - 1);
    cursor = {};

    if (checkpoint * map.interval >= run.firstFrame)
    {
        cursor.position = map.offsets[(size_t) checkpoint];
        cursor.scanFrame = checkpoint * map.interval;
    }
    else
    {
        cursor.position = run.start;
        cursor.scanFrame = run.firstFrame;
    }

    Frame frame;

    while (cursor.scanFrame < scanFrame)
        if (! readFrame (file, run, cursor, frame))
            return false;

    return true;
}

void Mp3FrameIndex::silence (const Frame& frame, int mainDataBegin, std::vector<BytePatch>& patches) const
{
    // No mode extension: intensity stereo would read scale factors that a silent frame lacks.
    patches.push_back ({ frame.offset + 3, (juce::uint8) (frame.modeByte & 0xcf) });

    auto side = frame.offset + frame.sideStart;

    for (int i = 0; i < frame.sideSize; ++i)
    {
        juce::uint8 value = 0;

        if (lsf && i == 0)
            value = (juce::uint8) mainDataBegin;
        else if (! lsf && i == 0)
            value = (juce::uint8) (mainDataBegin >> 1);
        else if (! lsf && i == 1)
            value = (juce::uint8) ((mainDataBegin & 1) << 7);

        patches.push_back ({ side + i, value });
    }
}

Mp3FrameIndex::StartPoint Mp3FrameIndex::findStart (juce::InputStream& file, juce::int64 frame) const
{
    StartPoint result;

    if (numAudioFrames <= 0 || map.runs.empty())
        return result;

    auto target = juce::jlimit ((juce::int64) 0, numAudioFrames - 1, frame) + firstAudioFrame;
    auto runIndex = findRun (target);
    auto& run = map.runs[runIndex];
    auto first = juce::jmax (run.firstFrame, firstAudioFrame);
    auto runEnd = runIndex + 1 < map.runs.size() ? map.runs[runIndex + 1].firstFrame : numScanFrames;

    if (target < first || target >= runEnd)
        return result;

    result.endFrame = runEnd - firstAudioFrame;
    result.endOffset = run.end;

    // Frames after the first complete one that differ from a decode from the start: the first
    // lacks the overlap of the frame before it, and at the lower rates the next one too.
    const juce::int64 settle = (layer == 3 && lsf) ? 3 : 2;
    const int maxBorrow = lsf ? 255 : 511;
    auto start = first + juce::jmax ((juce::int64) 0, target - settle - first) / startAlignment * startAlignment;

    for (int retry = 0; retry <= maxStartRetries; ++retry)
    {
        Cursor cursor;

        if (! moveCursor (file, run, start, cursor))
            return {};

        result.frame = start - firstAudioFrame;
        result.offset = cursor.position;
        result.patches.clear();

        // How many true bytes the decoder holds for the next frame to borrow.
        int known = 0;
        auto complete = (juce::int64) -1;
        auto maxFrames = target - start + 1 + maxStartRetries * startAlignment;
        Frame f;

        for (juce::int64 i = 0; i < maxFrames && readFrame (file, run, cursor, f); ++i)
        {
            if (i == 0 && f.tagAt >= 0)
                result.patches.push_back ({ f.offset + f.tagAt, 0 });

            if (f.mainDataBegin <= (i == 0 ? 0 : known))
            {
                complete = start + i;
                break;
            }

            // A silent first frame borrows nothing, or the decoder drops it; later ones borrow
            // as much as they can, so that what they hold grows frame by frame.
            silence (f, i == 0 ? 0 : maxBorrow, result.patches);
            known = juce::jmin (keptBytes, (i == 0 ? 0 : juce::jmin (maxBorrow, known)) + f.payload);
        }

        if (complete < 0 || complete + settle <= target || start == first)
            return result;

        start -= startAlignment;
    }

    return result;
}
} // namespace ovrinplayer::reader_detail
