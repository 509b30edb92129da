#include "decoding/SeekableMp3Reader.h"

namespace ovrinplayer::reader_detail
{
namespace
{
    constexpr int scratchSamples = 4096;

    // A gap ahead shorter than this is decoded through rather than started afresh.
    constexpr int maxFramesToSkip = 8;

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
    , scratch (2, scratchSamples)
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
    auto end = juce::jmin (lengthInSamples, index.getNumAudioFrames() * index.getSamplesPerFrame());
    auto first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, -startSampleInFile);
    auto last = (int) juce::jlimit ((juce::int64) first, (juce::int64) numSamples, end - startSampleInFile);

    clear (destChannels, numDestChannels, startOffsetInDestBuffer, first);
    clear (destChannels, numDestChannels, startOffsetInDestBuffer + last, numSamples - last);

    auto ok = true;

    for (auto done = first; done < last;)
    {
        auto sample = startSampleInFile + done;

        if ((sample != position || position >= decoderEnd) && ! moveTo (sample))
        {
            clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, last - done);
            return false;
        }

        // A run of frames ends where the scan found a gap, and the next one has its own decoder.
        auto n = (int) juce::jlimit ((juce::int64) 1, (juce::int64) (last - done), decoderEnd - position);
        ok = decode (destChannels, numDestChannels, startOffsetInDestBuffer + done, n) && ok;
        done += n;
    }

    return ok;
}

bool SeekableMp3Reader::decode (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, int numSamples)
{
    if (destChannels[0] != nullptr)
    {
        // Straight into the caller's buffers, as the decoder would on its own.
        auto ok = decoder->readSamples (destChannels, juce::jmin (2, numDestChannels), startOffsetInDestBuffer, position - decoderStart, numSamples);
        position += numSamples;
        return ok;
    }

    // The decoder writes its first channel unconditionally, so a caller that skips it gets its
    // samples by way of the scratch buffer.
    auto ok = true;
    int* scratchChannels[2] = { reinterpret_cast<int*> (scratch.getWritePointer (0)), reinterpret_cast<int*> (scratch.getWritePointer (1)) };

    for (int done = 0; done < numSamples;)
    {
        auto n = juce::jmin (scratchSamples, numSamples - done);
        ok = decoder->readSamples (scratchChannels, 2, 0, position - decoderStart, n) && ok;
        position += n;

        if (numDestChannels > 1 && destChannels[1] != nullptr)
            std::memcpy (destChannels[1] + startOffsetInDestBuffer + done, scratchChannels[1], (size_t) n * sizeof (int));

        done += n;
    }

    return ok;
}

bool SeekableMp3Reader::moveTo (juce::int64 sample)
{
    auto spf = index.getSamplesPerFrame();
    auto closeAhead = decoder != nullptr && sample >= position && sample < decoderEnd
                      && sample - position <= (juce::int64) maxFramesToSkip * spf;

    if (! closeAhead && ! startDecoder (sample))
        return false;

    int* scratchChannels[2] = { reinterpret_cast<int*> (scratch.getWritePointer (0)), reinterpret_cast<int*> (scratch.getWritePointer (1)) };

    while (position < sample)
    {
        auto n = (int) juce::jmin ((juce::int64) scratchSamples, sample - position);
        decoder->readSamples (scratchChannels, 2, 0, position - decoderStart, n);
        position += n;
    }

    return true;
}

bool SeekableMp3Reader::startDecoder (juce::int64 sample)
{
    decoder.reset();
    position = -1;
    decoderEnd = 0;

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
