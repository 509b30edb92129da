#include "TrackStream.h"

#include "StereoDownmix.h"

#include <cmath>

namespace ovrinplayer
{
TrackStream::TrackStream (std::unique_ptr<juce::AudioFormatReader> decoder,
                          juce::TimeSliceThread& readAheadThread,
                          double startSeconds,
                          double initialDeviceRate)
{
    jassert (decoder != nullptr);

    sampleRate = decoder->sampleRate > 0.0 ? decoder->sampleRate : 48000.0;
    length = std::max ((juce::int64) 0, decoder->lengthInSamples);
    isOggVorbis = decoder->getFormatName() == "Ogg-Vorbis file";
    numChannels = (int) decoder->numChannels;

    const auto bufferSize = (int) std::min (2000000.0, 4.0 * sampleRate);
    reader = std::make_unique<juce::BufferingAudioReader> (decoder.release(), readAheadThread, bufferSize);

    auto start = std::isfinite (startSeconds) ? startSeconds * sampleRate : 0.0;
    position = juce::jlimit (0.0, (double) length, start);

    prepare (initialDeviceRate);

    juce::AudioBuffer<float> prime (std::max (1, numChannels), 64);
    reader->setReadTimeout (2000);
    reader->read (&prime, 0, 64, (juce::int64) position, true, true);
    reader->setReadTimeout (0);
}

TrackStream::~TrackStream() = default;

void TrackStream::prepare (double newDeviceRate)
{
    deviceRate = newDeviceRate > 0.0 && std::isfinite (newDeviceRate) ? newDeviceRate : 48000.0;
    underrunLimit = (int) (8.0 * deviceRate);

    designResampler (filter, sampleRate, deviceRate);
    ratio = sampleRate / deviceRate;

    const auto c = filter.taps + 8 + (int) std::ceil (ratio * maxChunk);

    for (auto& h : history)
        h.assign ((size_t) c * 2, 0.0f);

    if (c != capacity || scratch.getNumChannels() != std::max (1, numChannels))
        scratch.setSize (std::max (1, numChannels), c);

    capacity = c;
    coefficients.assign ((size_t) filter.taps, 0.0f);
    seek (position);
}

void TrackStream::seek (double sourceSample) noexcept
{
    auto p = (sourceSample < 0.0 || ! std::isfinite (sourceSample)) ? 0.0 : std::min ((double) length, sourceSample);

    if (ratio == 1.0)
        p = std::round (p);

    position = p;
    readPosition = (juce::int64) std::floor (p) - filter.taps / 2 + 1;
    historyCount = 0;
    underrunSamples = 0;
}

void TrackStream::restartBuffering() noexcept
{
    reader->read (&scratch, 0, 1, std::max ((juce::int64) 0, readPosition), true, true);
}

bool TrackStream::fillHistory (int need) noexcept
{
    const auto count = need - historyCount;
    jassert (count <= scratch.getNumSamples() && need <= (int) history[0].size());

    if (reader->read (&scratch, 0, count, readPosition + historyCount, true, true))
    {
        underrunSamples = 0;
    }
    else if (underrunSamples < underrunLimit)
    {
        return false;
    }

    auto* left = history[0].data() + historyCount;
    auto* right = history[1].data() + historyCount;
    const float* channels[64] = {};
    const auto used = std::min (scratch.getNumChannels(), 64);

    for (int c = 0; c < used; ++c)
        channels[c] = scratch.getReadPointer (c);

    downmixToStereo (channels, std::min (numChannels, used), left, right, count, isOggVorbis);

    for (auto* side : { left, right })
        for (int i = 0; i < count; ++i)
            side[i] = std::isfinite (side[i]) ? juce::jlimit (-4.0f, 4.0f, side[i]) : 0.0f;

    historyCount = need;
    return true;
}

bool TrackStream::read (float* left, float* right, int n) noexcept
{
    jassert (n > 0 && n <= maxChunk);
    const auto halfTaps = filter.taps / 2;
    const auto need = (int) ((juce::int64) std::floor ((n - 1) * ratio + position) + halfTaps - readPosition + 1);

    if (need > historyCount && ! fillHistory (need))
    {
        underrunSamples += n;
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return false;
    }

    const auto taps = filter.taps;
    auto* c = coefficients.data();
    const auto* h0 = history[0].data();
    const auto* h1 = history[1].data();

    for (int j = 0; j < n; ++j)
    {
        const auto t = j * ratio + position;
        const auto b = std::floor (t);
        const auto phase = (t - b) * 256.0;
        const auto p = std::min ((int) phase, 255);
        const auto e = (float) (phase - p);
        const auto first = (int) ((juce::int64) b - readPosition - halfTaps + 1);
        const auto* rowA = filter.phase (p);
        const auto* rowB = filter.phase (p + 1);

        for (int k = 0; k < taps; ++k)
            c[k] = rowA[k] + (rowB[k] - rowA[k]) * e;

        const auto* x0 = h0 + first;
        const auto* x1 = h1 + first;
        float l[4] = {}, r[4] = {};
        int k = 0;

        for (; k + 4 <= taps; k += 4)
            for (int q = 0; q < 4; ++q)
            {
                l[q] += c[k + q] * x0[k + q];
                r[q] += c[k + q] * x1[k + q];
            }

        for (; k < taps; ++k)
        {
            l[0] += c[k] * x0[k];
            r[0] += c[k] * x1[k];
        }

        left[j] = (l[0] + l[1]) + (l[2] + l[3]);
        right[j] = (r[0] + r[1]) + (r[2] + r[3]);
    }

    position = n * ratio + position;

    const auto drop = (int) juce::jlimit ((juce::int64) 0,
                                          (juce::int64) historyCount,
                                          (juce::int64) std::floor (position) - halfTaps - readPosition + 1);

    if (drop > 0)
    {
        for (auto& h : history)
            std::copy (h.begin() + drop, h.begin() + historyCount, h.begin());

        historyCount -= drop;
        readPosition += drop;
    }

    return true;
}
} // namespace ovrinplayer
