#include "MeasurementPass.h"

#include "TempoKeyDetector.h"
#include "decoding/OpenAudioReader.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/ProcessorFeatures.h"
#include "dsp/StereoDownmix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
    #include <immintrin.h>
    #define OVRIN_PASS_AVX2 1
#else
    #define OVRIN_PASS_AVX2 0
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

#if OVRIN_PASS_AVX2
    struct RunSums
    {
        double squares = 0.0, mid = 0.0, side = 0.0;
    };

    // Eight frames at a time of a run: cleaned in place as cleanSample does, the peak, and the sums
    // of squares in double lanes. Returns where the frames left for single steps begin.
    __attribute__ ((target ("avx2,fma"))) int scanRunWide (float* left, float* right, int from, int to, float& peak, RunSums& sums) noexcept
    {
        const auto signBit = _mm256_set1_ps (-0.0f);
        const auto limit = _mm256_set1_ps (4.0f);
        const auto infinity = _mm256_set1_ps (std::numeric_limits<float>::infinity());

        const auto clean = [&](__m256 x) __attribute__ ((target ("avx2,fma")))
        {
            const auto magnitude = _mm256_andnot_ps (signBit, x);
            const auto inRange = _mm256_cmp_ps (magnitude, limit, _CMP_LE_OQ); // false for NaN
            const auto finite = _mm256_cmp_ps (magnitude, infinity, _CMP_LT_OQ);
            const auto clamped = _mm256_and_ps (finite, _mm256_or_ps (_mm256_and_ps (signBit, x), limit));
            return _mm256_blendv_ps (clamped, x, inRange);
        };

        const auto addSquares = [](__m256d & sum, __m256 x) __attribute__ ((target ("avx2,fma")))
        {
            const auto low = _mm256_cvtps_pd (_mm256_castps256_ps128 (x));
            const auto high = _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1));
            sum = _mm256_fmadd_pd (high, high, _mm256_fmadd_pd (low, low, sum));
        };

        auto peaks = _mm256_set1_ps (peak);
        auto squaresLeft = _mm256_setzero_pd(), squaresRight = squaresLeft, mids = squaresLeft, sides = squaresLeft;
        int j = from;

        for (; j + 8 <= to; j += 8)
        {
            const auto l = clean (_mm256_loadu_ps (left + j));
            const auto r = clean (_mm256_loadu_ps (right + j));
            _mm256_storeu_ps (left + j, l);
            _mm256_storeu_ps (right + j, r);

            peaks = _mm256_max_ps (peaks, _mm256_max_ps (_mm256_andnot_ps (signBit, l), _mm256_andnot_ps (signBit, r)));
            addSquares (squaresLeft, l);
            addSquares (squaresRight, r);
            addSquares (mids, _mm256_add_ps (l, r));
            addSquares (sides, _mm256_sub_ps (l, r));
        }

        alignas (32) float peakLanes[8];
        _mm256_store_ps (peakLanes, peaks);
        peak = *std::max_element (peakLanes, peakLanes + 8);

        const auto total = [](__m256d v) __attribute__ ((target ("avx2,fma")))
        {
            alignas (32) double lanes[4];
            _mm256_store_pd (lanes, v);
            return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        };

        sums.squares = total (_mm256_add_pd (squaresLeft, squaresRight));
        sums.mid = total (mids);
        sums.side = total (sides);
        return j;
    }
#endif

    // One pass over a folded block: cleans it in place and adds to the waveform bins, the peak and the
    // block's mid and side energies. A bin's frames are contiguous, so each run of them is summed
    // without a division per frame, eight frames at a time where the processor allows.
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

#if OVRIN_PASS_AVX2
            if (hasWideFusedMultiplyAdd())
            {
                RunSums sums;
                j = scanRunWide (left, right, i, runEnd, blockPeak, sums);
                power = sums.squares * 0.5;
                mid = sums.mid;
                side = sums.side;
            }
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
    meter.setLiveIntegrated (false); // read once, at the end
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
    meter.updateIntegrated();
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
