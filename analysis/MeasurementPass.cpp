#include "MeasurementPass.h"

#include "dsp/LoudnessMeter.h"
#include "TempoKeyDetector.h"
#include "decoding/OpenAudioReader.h"
#include "dsp/StereoDownmix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define OVRIN_PASS_SSE2 1
#else
    #define OVRIN_PASS_SSE2 0
#endif

namespace ovrinplayer
{
namespace
{
    constexpr int blockFrames = 65536;
    constexpr int points = AnalysisResult::wavePoints;

    // Non-finite samples from a faulty decoder become 0, the rest is held to +-4, so that nothing
    // downstream (meter histogram, peak, waveform) sees values it cannot represent.
    inline float cleanSample (float x) noexcept
    {
        const float magnitude = std::abs (x);

        if (magnitude <= 4.0f)
            return x;

        if (magnitude < std::numeric_limits<float>::infinity())
            return x > 0.0f ? 4.0f : -4.0f;

        return 0.0f;
    }

    // The first frame whose waveform point, (frame * points) div length, is 'point'.
    inline juce::int64 firstFrameOfPoint (juce::int64 point, juce::int64 length) noexcept
    {
        return (point * length + points - 1) / points;
    }

    // Everything one pass writes into, sized once before the first block.
    struct PassStorage
    {
        explicit PassStorage (int numChannels)
            : decoded (numChannels > 2 ? numChannels : 0, numChannels > 2 ? blockFrames : 0)
            , stereo (2, blockFrames)
            , monoStorage ((size_t) blockFrames + 8)
            , powerSums ((size_t) points, 0.0)
            , counts ((size_t) points, 0)
        {
            // The detector's input is 32-byte aligned so that its decimation can use wide loads.
            void* start = monoStorage.data();
            auto space = monoStorage.size() * sizeof (float);
            mono = static_cast<float*> (std::align (32, (size_t) blockFrames * sizeof (float), start, space));
        }

        juce::AudioBuffer<float> decoded;
        juce::AudioBuffer<float> stereo;
        std::vector<float> monoStorage;
        float* mono = nullptr;
        std::vector<double> powerSums;
        std::vector<juce::int32> counts;
    };

    struct BlockEnergy
    {
        double mid = 0.0, side = 0.0;
    };

    // One pass over a folded block: cleans it in place and adds to the waveform bins, the peak and the
    // block's mid and side energies. A bin's frames are contiguous, so each run of them is summed
    // without a division per frame, four frames at a time where the processor allows.
    BlockEnergy scanBlock (float* left, float* right, int n, juce::int64 blockStart, juce::int64 length, PassStorage& storage, float& peak) noexcept
    {
        BlockEnergy energy;
        float blockPeak = peak;

        for (int i = 0; i < n;)
        {
            const auto point = (blockStart + i) * points / length;
            const auto runEnd = (int) std::min<juce::int64> (n, firstFrameOfPoint (point + 1, length) - blockStart);
            double power = 0.0, mid = 0.0, side = 0.0;
            int j = i;

#if OVRIN_PASS_SSE2
            // Four frames at a time; the sums of squares in two double lanes each.
            const auto signBit = _mm_set1_ps (-0.0f);
            const auto limit = _mm_set1_ps (4.0f);
            const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
            auto clean = [&] (__m128 x) {
                const auto magnitude = _mm_andnot_ps (signBit, x);
                const auto inRange = _mm_cmple_ps (magnitude, limit); // false for NaN
                const auto finite = _mm_cmplt_ps (magnitude, infinity);
                const auto clamped = _mm_and_ps (finite, _mm_or_ps (_mm_and_ps (signBit, x), limit));
                return _mm_or_ps (_mm_and_ps (inRange, x), _mm_andnot_ps (inRange, clamped));
            };

            auto peak4 = _mm_set1_ps (blockPeak);
            auto squares = _mm_setzero_pd(), mids = _mm_setzero_pd(), sides = _mm_setzero_pd();
            auto addSquares = [] (__m128d& sum, __m128 x) {
                const auto low = _mm_cvtps_pd (x);
                const auto high = _mm_cvtps_pd (_mm_movehl_ps (x, x));
                sum = _mm_add_pd (sum, _mm_add_pd (_mm_mul_pd (low, low), _mm_mul_pd (high, high)));
            };

            for (; j + 4 <= runEnd; j += 4)
            {
                const auto l = clean (_mm_loadu_ps (left + j));
                const auto r = clean (_mm_loadu_ps (right + j));
                _mm_storeu_ps (left + j, l);
                _mm_storeu_ps (right + j, r);

                peak4 = _mm_max_ps (peak4, _mm_max_ps (_mm_andnot_ps (signBit, l), _mm_andnot_ps (signBit, r)));
                addSquares (squares, l);
                addSquares (squares, r);
                addSquares (mids, _mm_add_ps (l, r));
                addSquares (sides, _mm_sub_ps (l, r));
            }

            alignas (16) float peaks[4];
            _mm_store_ps (peaks, peak4);
            blockPeak = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));

            alignas (16) double lanes[2];
            _mm_store_pd (lanes, squares);
            power = (lanes[0] + lanes[1]) * 0.5;
            _mm_store_pd (lanes, mids);
            mid = lanes[0] + lanes[1];
            _mm_store_pd (lanes, sides);
            side = lanes[0] + lanes[1];
#endif

            for (; j < runEnd; ++j)
            {
                const float l = cleanSample (left[j]);
                const float r = cleanSample (right[j]);
                left[j] = l;
                right[j] = r;

                power += ((double) l * l + (double) r * r) * 0.5;
                blockPeak = std::max (blockPeak, std::max (std::abs (l), std::abs (r)));

                const double m = l + r;
                const double s = l - r;
                mid += m * m;
                side += s * s;
            }

            storage.powerSums[(size_t) point] += power;
            storage.counts[(size_t) point] += runEnd - i;
            energy.mid += mid;
            energy.side += side;
            i = runEnd;
        }

        peak = blockPeak;
        return energy;
    }
} // namespace

MeasureOutcome measure (MeasureHost& host, const juce::File& file, const std::weak_ptr<const void>& track, AnalysisResult& result)
{
    juce::ScopedNoDenormals noDenormals;
    auto reader = openAudioReader (host.getFormatManager(), file, true);

    if (reader == nullptr)
        return MeasureOutcome::failed;

    return measure (host, *reader, track, result);
}

MeasureOutcome measure (MeasureHost& host, juce::AudioFormatReader& reader, const std::weak_ptr<const void>& track, AnalysisResult& result)
{
    juce::ScopedNoDenormals noDenormals;

    const auto length = reader.lengthInSamples;
    const auto numChannels = (int) reader.numChannels;
    const auto rate = reader.sampleRate;

    if (numChannels < 1 || ! (rate > 0.0))
        return MeasureOutcome::failed;

    result.mono = numChannels == 1;
    result.seconds = (double) std::max<juce::int64> (0, length) / rate;

    // Opus decodes in the Vorbis order too, so both are reordered before the fold.
    const auto vorbisOrder = usesVorbisChannelOrder (reader.getFormatName());

    LoudnessMeter meter;
    meter.prepare (rate);
    TempoKeyDetector detector;
    detector.prepare (rate);
    result.waveform.assign ((size_t) points, 0.0f);

    PassStorage storage (numChannels);
    auto* left = storage.stereo.getWritePointer (0);
    auto* right = storage.stereo.getWritePointer (1);
    float peak = 0.0f;
    auto outcome = MeasureOutcome::complete;

    for (juce::int64 position = 0; position < length; position += blockFrames)
    {
        if (host.exitRequested() || track.expired())
            return MeasureOutcome::failed;

        if (host.isPriorityPending() && ! host.isPriorityTrack (track))
            return MeasureOutcome::preempted;

        const auto n = (int) std::min<juce::int64> (blockFrames, length - position);

        // One or two channels fold to themselves (a single one to both sides, as the reader fills
        // a second channel from the first), so they are read straight into the stereo buffer.
        const auto folded = numChannels <= 2;

        if (! reader.read (folded ? &storage.stereo : &storage.decoded, 0, n, position, true, true))
        {
            if (position == 0)
                return MeasureOutcome::failed;

            outcome = MeasureOutcome::partial;
            break;
        }

        if (! folded)
            downmixToStereo (storage.decoded.getArrayOfReadPointers(), numChannels, left, right, n, vorbisOrder);

        const auto energy = scanBlock (left, right, n, position, length, storage, peak);

        // Channels out of phase would cancel in a plain sum; the detector hears them with the right one turned over.
        const float sign = energy.side > 4.0 * energy.mid ? -1.0f : 1.0f;
        auto* mono = storage.mono;

        for (int i = 0; i < n; ++i)
            mono[i] = 0.5f * (left[i] + sign * right[i]);

        meter.process (left, right, n);

        if (detector.isEnabled())
            detector.process (mono, n);
    }

    for (int p = 0; p < points; ++p)
    {
        const auto count = storage.counts[(size_t) p];
        result.waveform[(size_t) p] = count > 0 ? (float) std::sqrt (storage.powerSums[(size_t) p] / count) : 0.0f;
    }

    result.bpm = 0.0f;
    result.key = -1;

    if (detector.isEnabled())
    {
        result.bpm = detector.tempo();
        result.key = detector.key();
    }

    // A single channel plays on both sides, so it is measured as it sounds: as two identical
    // channels, like a stereo file of the same audio, and levelled like one.
    result.lufs = meter.integrated;

    result.peak = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
    return outcome;
}

const char* outcomeName (MeasureOutcome outcome) noexcept
{
    switch (outcome)
    {
        case MeasureOutcome::complete:
            return "complete";
        case MeasureOutcome::partial:
            return "partial";
        case MeasureOutcome::failed:
            return "failed";
        case MeasureOutcome::preempted:
            return "preempted";
    }

    return "failed";
}
} // namespace ovrinplayer
