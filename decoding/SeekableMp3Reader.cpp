#include "decoding/SeekableMp3Reader.h"

#include <cmath>

namespace ovrinplayer::reader_detail
{
namespace
{
    // A gap ahead shorter than this is decoded through rather than started afresh.
    constexpr int maxFramesToSkip = 8;

    // No sound frame decodes to anything near this; a damaged one can decode to any value at all.
    constexpr float brokenLevel = 4.0f;

    void clear (int* const* channels, int numChannels, int offset, juce::int64 numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            if (auto* dest = channels[ch])
                juce::zeromem (dest + offset, (size_t) numSamples * sizeof (int));
    }
} // namespace

SeekableMp3Reader::SeekableMp3Reader (const juce::File& file, const juce::AudioFormatReader& opened, Mp3FrameIndex frameIndex)
    : juce::AudioFormatReader (nullptr, opened.getFormatName())
    , index (std::move (frameIndex))
    , source (file.createInputStream())
    , frame (2, index.getSamplesPerFrame())
{
    if (source != nullptr)
    {
        auto whole = std::make_unique<PatchedInputStream> (*source, 0, source->getTotalLength(), std::vector<BytePatch>());
        indexStream = std::make_unique<juce::BufferedInputStream> (whole.release(), 8192, true);
    }

    sampleRate = opened.sampleRate;
    numChannels = opened.numChannels;
    bitsPerSample = opened.bitsPerSample;
    usesFloatingPointData = opened.usesFloatingPointData;
    lengthInSamples = opened.lengthInSamples;
}

SeekableMp3Reader::~SeekableMp3Reader() = default;

bool SeekableMp3Reader::readSamples (int* const* destChannels,
                                     int numDestChannels,
                                     int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile,
                                     int numSamples)
{
    if (destChannels == nullptr || numSamples <= 0)
        return destChannels != nullptr;

    // Nothing plays past the last frame the scan found, whatever the decoder would make up there.
    const auto spf = (juce::int64) index.getSamplesPerFrame();
    auto end = juce::jmin (lengthInSamples, index.getNumAudioFrames() * spf);
    auto first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startSampleInFile);
    auto last = (int) juce::jlimit ((juce::int64) first, (juce::int64) numSamples, end - startSampleInFile);

    clear (destChannels, numDestChannels, startOffsetInDestBuffer, first);
    clear (destChannels, numDestChannels, startOffsetInDestBuffer + last, numSamples - last);

    auto shortOfFrames = false;

    for (auto done = first; done < last;)
    {
        auto sample = startSampleInFile + done;
        auto start = sample / spf * spf;
        auto offset = (int) (sample - start);
        auto n = (int) juce::jmin ((juce::int64) (last - done), spf - offset);

        if (start != frameStart && ! loadFrame (start))
        {
            // No decoder starts on this frame: it is silence, and the next frame has a try of its own.
            clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, n);
            shortOfFrames = true;
        }
        else
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = destChannels[ch])
                    std::memcpy (dest + startOffsetInDestBuffer + done, frame.getReadPointer (juce::jmin (ch, 1), offset), (size_t) n * sizeof (float));

            shortOfFrames = shortOfFrames || decoderDry;
        }

        done += n;
    }

    // What a damaged file cannot give is silence, as with the other formats' readers, so that
    // playing and measuring it go on past the damage; only a file that lost the frames the scan
    // found there fails the read.
    return ! (shortOfFrames && lostFrames());
}

bool SeekableMp3Reader::loadFrame (juce::int64 start)
{
    auto spf = (juce::int64) index.getSamplesPerFrame();
    auto closeAhead = decoder != nullptr && start >= position && start < decoderEnd && start - position <= maxFramesToSkip * spf;

    if (! closeAhead && ! startDecoder (start))
        return false;

    while (position <= start)
        decodeFrame();

    return true;
}

void SeekableMp3Reader::decodeFrame()
{
    frameStart = position;
    position += frame.getNumSamples();

    if (decoderDry)
    {
        frame.clear();
        return;
    }

    // The decoder writes floats, and silence from where it ran dry.
    int* channels[2] = { reinterpret_cast<int*> (frame.getWritePointer (0)), reinterpret_cast<int*> (frame.getWritePointer (1)) };
    decoderDry = ! decoder->readSamples (channels, 2, 0, frameStart - decoderStart, frame.getNumSamples());

    // Without a branch a sample, so that the test runs in vector registers; NaN fails it too.
    auto broken = false;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* samples = frame.getReadPointer (ch);

        for (int i = 0; i < frame.getNumSamples(); ++i)
            broken |= ! (std::abs (samples[i]) <= brokenLevel);
    }

    if (broken)
        frame.clear();
}

bool SeekableMp3Reader::lostFrames() const
{
    return source == nullptr || source->getTotalLength() < index.getEndOffset();
}

bool SeekableMp3Reader::startDecoder (juce::int64 sample)
{
    decoder.reset();
    position = -1;
    frameStart = -1;
    decoderEnd = 0;
    decoderDry = false;

    if (indexStream == nullptr)
        return false;

    auto spf = index.getSamplesPerFrame();
    auto start = index.findStart (*indexStream, sample / spf);

    if (start.frame < 0 || start.frame * spf > sample || start.endFrame * spf <= sample)
        return false;

    auto region = std::make_unique<PatchedInputStream> (*source, start.offset, start.endOffset, std::move (start.patches));
    juce::MP3AudioFormat mp3;
    decoder.reset (mp3.createReaderFor (region.release(), true));

    if (decoder == nullptr)
        return false;

    decoderStart = start.frame * spf;
    decoderEnd = start.endFrame * spf;
    position = decoderStart;
    return true;
}
} // namespace ovrinplayer::reader_detail
