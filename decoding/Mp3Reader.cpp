#include "decoding/Mp3Reader.h"

#include "decoding/XingTag.h"

#include <mpg123.h>

#include <cmath>
#include <cstring>

namespace ovrinplayer::reader_detail
{
namespace
{
    // The decoder's filter banks repeat their layout every 8 frames of any layer and version;
    // starting on that cycle keeps a restarted decoder's output bit for bit the same.
    constexpr juce::int64 startAlignment = 8;

    constexpr int feedChunk = 16384;

    // No sound decodes to anything near this; a damaged frame can decode to any value at all.
    constexpr float brokenLevel = 4.0f;

    // Answers that are neither a frame nor a call for bytes, without new bytes between them,
    // after which the rest of a run is given up as undecodable.
    constexpr int maxErrorsInARow = 16;

    juce::uint32 bigEndian32 (const juce::uint8* b)
    {
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | b[3];
    }

    void clear (int* const* channels, int numChannels, int offset, int numSamples)
    {
        if (numSamples > 0)
            for (int ch = 0; ch < numChannels; ++ch)
                if (auto* dest = channels[ch])
                    juce::zeromem (dest + offset, (size_t) numSamples * sizeof (int));
    }

    void initialiseLibrary()
    {
        // A no-op since 1.27, but older libraries need it once before any handle.
        static const auto done = (mpg123_init(), true);
        juce::ignoreUnused (done);
    }
} // namespace

Mp3Reader::Mp3Reader (juce::InputStream* source)
    : juce::AudioFormatReader (source, "MP3 file")
{
    if (input == nullptr)
        return;

    MpegFrameMap firstFrames;
    auto scan = scanMpegFrames (*input, 44100.0, 2, firstFrames);

    if (scan.frames == 0 || firstFrames.offsets.empty())
        return;

    juce::uint8 bytes[4] = {};

    if (! input->setPosition (firstFrames.offsets.front()) || input->read (bytes, 4) != 4)
        return;

    const auto first = parseMpegHeader (bytes);

    if (! first.isValid())
        return;

    sampleRate = first.sampleRate;
    numChannels = (bytes[3] >> 6) == 3 ? 1 : 2;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    samplesPerFrame = first.samplesPerFrame;

    const juce::uint8 smallest[4] = { bytes[0], bytes[1], (juce::uint8) (0x10 | (bytes[2] & 0x0c)), 0 };
    const auto smallestFrame = juce::jmax (5, parseMpegHeader (smallest).frameBytes);

    if (first.layer == 3)
    {
        // Enough frames of the smallest size for a frame to find all the bytes it borrows.
        const auto payload = smallestFrame - 4;
        const auto reservoir = first.lsf ? 256 : 512;
        settleFrames = 4 + 2 * ((reservoir + payload - 1) / payload);
    }
    else
    {
        settleFrames = 2;
    }

    lengthInSamples = estimateLength (firstFrames.offsets.front(), first, smallestFrame);

    initialiseLibrary();
    int error = 0;
    handle = mpg123_new (nullptr, &error);

    if (handle == nullptr)
        return;

    // Gapless trimming off, so that every frame gives its full count of samples; the Xing or
    // Info frame is passed over by the reader itself, and decoded as silence where it is not
    // first. Frames of the other channel mode are mixed or doubled to the first frame's.
    const long flags = MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN
                       | (numChannels == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO);
    const auto channels = numChannels == 1 ? MPG123_MONO : MPG123_STEREO;

    auto ready = mpg123_param (handle, MPG123_FLAGS, flags, 0.0) == MPG123_OK && mpg123_param (handle, MPG123_RESYNC_LIMIT, 4096, 0.0) == MPG123_OK
                 && mpg123_param (handle, MPG123_PREFRAMES, 0, 0.0) == MPG123_OK && mpg123_format_none (handle) == MPG123_OK;

    // Every rate is let through as it is: the counted frames all have the first one's, and a
    // frame the decoder finds in damage at another rate is placed like any other instead of
    // stopping the run (and the library complaining on the standard error).
    for (auto rate : { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 })
        ready = ready && mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;

    if (! ready)
    {
        mpg123_delete (handle);
        handle = nullptr;
        return;
    }

    frame.setSize ((int) numChannels, samplesPerFrame);
    feedBuffer.malloc (feedChunk);
}

Mp3Reader::~Mp3Reader()
{
    if (handle != nullptr)
        mpg123_delete (handle);
}

juce::InputStream* Mp3Reader::releaseStream() noexcept
{
    auto* stream = input;
    input = nullptr;
    sessionOpen = false;
    return stream;
}

juce::int64 Mp3Reader::estimateLength (juce::int64 firstOffset, const MpegHeader& first, int smallestFrame)
{
    juce::uint8 bytes[64] = {};

    if (! input->setPosition (firstOffset))
        return 0;

    input->read (bytes, (int) sizeof (bytes));
    const auto size = input->getTotalLength() - firstOffset;

    // A tag's count, unless it names more frames than the stream can hold.
    auto tagFrames = (juce::int64) -1;
    const auto tag = findXingTag (bytes, (int) sizeof (bytes));

    if (tag.offset >= 0 && tag.hasFrameCount && tag.offset + 12 <= (int) sizeof (bytes))
        tagFrames = bigEndian32 (bytes + tag.offset + 8);
    else if (std::memcmp (bytes + 36, "VBRI", 4) == 0)
        tagFrames = bigEndian32 (bytes + 36 + 14);

    if (tagFrames >= 0 && tagFrames <= size / smallestFrame)
        return tagFrames * samplesPerFrame;

    // Frames of the average size at this bit rate, padding included, as constant-rate files have them.
    const auto k = first.layer == 1 ? 48.0 : (first.layer == 3 && first.lsf ? 72.0 : 144.0);
    const auto averageBytes = k * (double) mpegBitRate (bytes) / (double) first.sampleRate;

    if (averageBytes < 1.0 || size <= 0)
        return 0;

    return (juce::int64) std::round ((double) size / averageBytes) * samplesPerFrame;
}

void Mp3Reader::setFrameMap (MpegFrameMap newMap, const MpegScan& scan)
{
    map = std::move (newMap);
    map.interval = juce::jmax (1, map.interval);
    numScanFrames = scan.frames;
    firstAudioFrame = scan.vbrHeader ? 1 : 0;
    haveMap = true;
    sessionOpen = false;
    frameIndex = -1;
}

void Mp3Reader::scanIfNeeded()
{
    if (haveMap || input == nullptr)
        return;

    MpegFrameMap scanned;
    auto scan = scanMpegFrames (*input, sampleRate, -1, scanned);
    setFrameMap (std::move (scanned), scan);
}

size_t Mp3Reader::findRun (juce::int64 scanFrame) const
{
    auto after = std::upper_bound (map.runs.begin(), map.runs.end(), scanFrame, [] (juce::int64 f, const MpegFrameMap::Run& r) { return f < r.firstFrame; });
    return after == map.runs.begin() ? 0 : (size_t) (after - map.runs.begin() - 1);
}

juce::int64 Mp3Reader::offsetOfFrame (size_t runIndex, juce::int64 scanFrame)
{
    const auto& run = map.runs[runIndex];
    auto checkpoint = juce::jmin (scanFrame / map.interval, (juce::int64) map.offsets.size() - 1);
    juce::int64 position = run.start, at = run.firstFrame;

    if (checkpoint >= 0 && checkpoint * map.interval >= run.firstFrame)
    {
        position = map.offsets[(size_t) checkpoint];
        at = checkpoint * map.interval;
    }

    while (at < scanFrame)
    {
        juce::uint8 bytes[4];

        if (! input->setPosition (position) || input->read (bytes, 4) != 4)
            return -1;

        const auto header = parseMpegHeader (bytes);

        if (! header.isValid() || position + header.frameBytes > run.end)
            return -1;

        position += header.frameBytes;
        ++at;
    }

    return position;
}

bool Mp3Reader::startSession (juce::int64 scanFrame)
{
    sessionOpen = false;
    sessionDry = false;

    if (map.runs.empty() || input == nullptr)
        return false;

    const auto runIndex = findRun (scanFrame);
    const auto& run = map.runs[runIndex];
    const auto runEnd = runIndex + 1 < map.runs.size() ? map.runs[runIndex + 1].firstFrame : numScanFrames;

    if (scanFrame >= runEnd)
        return false;

    // A run decodes from its first audio frame, as when it is played from the start.
    const auto base = juce::jmax (run.firstFrame, firstAudioFrame);

    if (scanFrame < base)
        return false;

    const auto start = base + juce::jmax ((juce::int64) 0, scanFrame - settleFrames - base) / startAlignment * startAlignment;
    const auto offset = offsetOfFrame (runIndex, start);

    if (offset < 0 || mpg123_open_feed (handle) != MPG123_OK)
        return false;

    sessionOpen = true;
    sessionRun = runIndex;
    sessionStart = start;
    sessionNext = start;
    feedPosition = offset;
    feedEnd = run.end;
    feedFirstFrame();
    return true;
}

void Mp3Reader::feedFirstFrame()
{
    // A first frame that borrows bytes from frames it was not given is dropped by the decoder
    // before its filter banks run, which puts every later frame off their cycle. Without its
    // side information it decodes as silence instead, and still lends its bytes onwards.
    juce::uint8 header[4];

    if (! input->setPosition (feedPosition) || input->read (header, 4) != 4)
        return;

    const auto h = parseMpegHeader (header);

    if (h.layer != 3 || feedPosition + h.frameBytes > feedEnd || h.frameBytes > feedChunk)
        return;

    auto* bytes = feedBuffer.get();

    if (! input->setPosition (feedPosition) || input->read (bytes, h.frameBytes) != h.frameBytes)
        return;

    const auto mono = (bytes[3] >> 6) == 3;
    const auto sideStart = (bytes[1] & 1) == 0 ? 6 : 4;
    const auto sideSize = h.lsf ? (mono ? 9 : 17) : (mono ? 17 : 32);
    const auto* side = bytes + sideStart;
    const auto mainDataBegin = h.lsf ? side[0] : ((side[0] << 1) | (side[1] >> 7));

    if (mainDataBegin == 0 || sideStart + sideSize > h.frameBytes)
        return;

    std::fill (bytes + sideStart, bytes + sideStart + sideSize, (juce::uint8) 0);
    mpg123_feed (handle, bytes, (size_t) h.frameBytes);
    feedPosition += h.frameBytes;
}

bool Mp3Reader::decodeNext()
{
    int errors = 0;

    while (sessionOpen && ! sessionDry)
    {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const auto result = mpg123_decode_frame (handle, &number, &audio, &bytes);

        if (result == MPG123_NEED_MORE)
        {
            const auto wanted = (int) juce::jmin ((juce::int64) feedChunk, feedEnd - feedPosition);

            if (wanted <= 0)
            {
                sessionDry = true;
                break;
            }

            const auto got = input->setPosition (feedPosition) ? input->read (feedBuffer.get(), wanted) : 0;

            if (got < wanted)
                lostBytes = true;

            if (got <= 0)
            {
                sessionDry = true;
                break;
            }

            feedPosition += got;
            mpg123_feed (handle, feedBuffer.get(), (size_t) got);
            errors = 0;
            continue;
        }

        if (result != MPG123_OK)
        {
            if (result == MPG123_DONE || ++errors > maxErrorsInARow)
                sessionDry = true;

            continue;
        }

        const auto scanFrame = sessionStart + (juce::int64) number;
        const auto count = (int) (bytes / (sizeof (float) * numChannels));

        if (scanFrame < sessionNext || audio == nullptr)
            continue;

        sessionNext = scanFrame + 1;
        frameIndex = scanFrame - firstAudioFrame;

        const auto* samples = reinterpret_cast<const float*> (audio);
        const auto n = juce::jmin (count, samplesPerFrame);
        auto broken = false;

        if (numChannels == 2)
        {
            // Both channels in one pass, counted rather than branched on, so that it vectorises.
            auto* left = frame.getWritePointer (0);
            auto* right = frame.getWritePointer (1);
            int outOfRange = 0;

            for (int i = 0; i < n; ++i)
            {
                const auto l = samples[2 * i];
                const auto r = samples[2 * i + 1];
                left[i] = l;
                right[i] = r;
                outOfRange += (std::abs (l) <= brokenLevel ? 0 : 1) + (std::abs (r) <= brokenLevel ? 0 : 1);
            }

            std::fill (left + n, left + samplesPerFrame, 0.0f);
            std::fill (right + n, right + samplesPerFrame, 0.0f);
            broken = outOfRange > 0;
        }
        else
        {
            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                auto* dest = frame.getWritePointer (ch);

                for (int i = 0; i < n; ++i)
                {
                    dest[i] = samples[i * (int) numChannels + ch];
                    broken |= ! (std::abs (dest[i]) <= brokenLevel);
                }

                std::fill (dest + n, dest + samplesPerFrame, 0.0f);
            }
        }

        if (broken)
            frame.clear();

        return true;
    }

    return false;
}

bool Mp3Reader::findFrame (juce::int64 audioFrame)
{
    if (audioFrame == frameIndex)
        return true;

    const auto scanFrame = audioFrame + firstAudioFrame;
    const auto closeAhead = sessionOpen && ! sessionDry && scanFrame >= sessionNext && scanFrame - sessionNext <= settleFrames + startAlignment
                            && scanFrame < (sessionRun + 1 < map.runs.size() ? map.runs[sessionRun + 1].firstFrame : numScanFrames);

    if (! closeAhead && ! startSession (scanFrame))
        return false;

    while (decodeNext())
    {
        if (frameIndex == audioFrame)
            return true;

        // The decoder passed over the frame, damaged beyond decoding.
        if (frameIndex > audioFrame)
            return false;
    }

    return false;
}

bool Mp3Reader::readSamples (int* const* destChannels,
                             int numDestChannels,
                             int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile,
                             int numSamples)
{
    if (destChannels == nullptr || numSamples <= 0)
        return destChannels != nullptr;

    if (! isValid() || input == nullptr)
    {
        clear (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
        return false;
    }

    scanIfNeeded();

    // Nothing plays past the last frame the scan found, whatever the decoder would make of what follows.
    const auto spf = (juce::int64) samplesPerFrame;
    const auto numAudioFrames = juce::jmax ((juce::int64) 0, numScanFrames - firstAudioFrame);
    const auto end = juce::jmin (lengthInSamples, numAudioFrames * spf);
    const auto first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startSampleInFile);
    const auto last = (int) juce::jlimit ((juce::int64) first, (juce::int64) numSamples, end - startSampleInFile);

    clear (destChannels, numDestChannels, startOffsetInDestBuffer, first);
    clear (destChannels, numDestChannels, startOffsetInDestBuffer + last, numSamples - last);

    lostBytes = false;
    auto missing = false;

    for (auto done = first; done < last;)
    {
        const auto sample = startSampleInFile + done;
        const auto audioFrame = sample / spf;
        const auto offset = (int) (sample - audioFrame * spf);
        const auto n = (int) juce::jmin ((juce::int64) (last - done), spf - offset);

        if (findFrame (audioFrame))
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = destChannels[ch])
                    std::memcpy (dest + startOffsetInDestBuffer + done,
                                 frame.getReadPointer (juce::jmin (ch, (int) numChannels - 1), offset),
                                 (size_t) n * sizeof (float));
        }
        else
        {
            clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, n);
            missing = true;
        }

        done += n;
    }

    // What a damaged file cannot give is silence, so that playing and measuring it go on past
    // the damage; only a stream that lost bytes of the counted frames fails the read.
    return ! (missing && lostBytes);
}
} // namespace ovrinplayer::reader_detail
