#include "LoudnessMeter.h"

#include "ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#if OVRIN_METER_SSE2
    #include <immintrin.h>
#endif

namespace ovrinplayer
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double offset = 0.691;
    constexpr auto relaxed = std::memory_order_relaxed;

    // Loudness to histogram bin, 0.01 LU wide from -70 LUFS, in single precision as the bins are defined.
    int binIndex (float loudness) noexcept
    {
        const float position = (loudness + 70.0f) / 0.01f;

        if (! (position > 0.0f)) // also catches NaN
            return 0;

        if (position >= (float) (LoudnessMeter::histogramBins - 1))
            return LoudnessMeter::histogramBins - 1;

        return (int) position;
    }

    float binCentre (int index) noexcept
    {
        return ((float) index + 0.5f) * 0.01f - 70.0f;
    }

    float powerToLufs (double power) noexcept
    {
        return power > 0.0 ? (float) (10.0 * std::log10 (power) - offset) : LoudnessMeter::none;
    }

} // namespace

LoudnessMeter::LoudnessMeter()
{
    prepare (48000.0);
}

void LoudnessMeter::prepare (double newSampleRate)
{
    // The upper bound keeps the sub-block length inside an int.
    sampleRate = (newSampleRate > 1000.0 && newSampleRate < 2.0e10) ? newSampleRate : 48000.0;
    blockSize = std::max (1, (int) std::lround (sampleRate / 10.0));

    // Stage 1: the head's high shelf; stage 2: the low-frequency high pass. At 48 kHz these give the
    // standard's published coefficients; at other rates they follow the same analogue prototype.
    {
        const double k = std::tan (pi * 1681.974450955533 / sampleRate);
        const double vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;

        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }

    {
        // The numerator is 1, -2, 1: the filters run it as a second difference of the shelf's output.
        const double k = std::tan (pi * 38.13547087602444 / sampleRate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;

        highPassA1 = 2.0 * (k * k - 1.0) / a0;
        highPassA2 = (1.0 - k / q + k * k) / a0;
    }

    momentaryHistogram.resize ((size_t) histogramBins);

    if (binPower.size() != (size_t) histogramBins)
    {
        binPower.resize ((size_t) histogramBins);

        for (int i = 0; i < histogramBins; ++i)
            binPower[(size_t) i] = std::pow (10.0, ((double) binCentre (i) + offset) / 10.0);
    }

    reset();
}

void LoudnessMeter::reset() noexcept
{
    channels.fill ({});
    weightedRing.fill (0.0);
    plainRing.fill (0.0);
    filled = 0;
    ringIndex = 0;
    sampleCount = 0;
    std::fill (momentaryHistogram.begin(), momentaryHistogram.end(), 0);
    momentaryPowerSum = 0.0;
    momentaryCount = 0;
    highestBin = 0;
    integratedStale = false;

    momentary.store (none, relaxed);
    shortTerm.store (none, relaxed);
    integrated.store (none, relaxed);
    rmsDb.store (none, relaxed);
}

void LoudnessMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    if (resetRequested.load (relaxed) && resetRequested.exchange (false))
        reset();

    if (left == nullptr || numSamples <= 0)
        return;

    if (right == nullptr)
        right = left;

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, blockSize - sampleCount);

#if OVRIN_METER_SSE2
        if (hasFusedMultiplyAdd())
            processBoth (left + done, right + done, n);
        else
#endif
            processEach (left + done, right + done, n);

        sampleCount += n;
        done += n;

        if (sampleCount >= blockSize)
            closeSubBlock();
    }
}

void LoudnessMeter::processEach (const float* left, const float* right, int n) noexcept
{
    // Locals so that the states stay in registers through the loop.
    auto l = channels[0], r = channels[1];
    const auto s = shelf;
    const double ha1 = highPassA1, ha2 = highPassA2;

    auto weigh = [&] (Channel& c, double x) {
        const double y = (s.b0 * x + s.b1 * c.x1 + s.b2 * c.x2 - s.a2 * c.y2) - s.a1 * c.y1;
        const double w = ((y - c.y1) - (c.y1 - c.y2) - ha2 * c.w2) - ha1 * c.w1;
        c.x2 = c.x1;
        c.x1 = x;
        c.y2 = c.y1;
        c.y1 = y;
        c.w2 = c.w1;
        c.w1 = w;
        c.weighted += w * w;
        c.plain += x * x;
    };

    for (int i = 0; i < n; ++i)
    {
        weigh (l, left[i]);
        weigh (r, right[i]);
    }

    channels[0] = l;
    channels[1] = r;
}

#if OVRIN_METER_SSE2
// One register holds both filters for both channels: the shelf in its low lanes, the high pass in its
// high ones, left before right. Step k runs the shelf on frame k and the high pass on frame k - skew,
// so the high pass's input, a second difference of shelf outputs made steps earlier, is ready in time
// and one fused multiply-add lies between a step's outputs and the next. The shelf's feed-forward
// part is worked out in the same loop, four frames ahead: a separate pass over a scratch buffer ran
// apart from the feedback rather than beside it. The loop is bound by the lane moves more than by
// the multiply-adds, so each step makes as few as it can. A call's first and last skew steps find
// one filter without a frame and leave its lanes alone, so each call ends with the state in the
// usual layout. Each lane adds its squares in the order of the frames, so where calls begin and end
// changes no bit.
__attribute__ ((target ("fma"))) void LoudnessMeter::processBoth (const float* left, const float* right, int n) noexcept
{
    constexpr int skew = 5;
    auto& l = channels[0];
    auto& r = channels[1];

    const auto b0 = _mm256_set1_pd (shelf.b0), b1 = _mm256_set1_pd (shelf.b1), b2 = _mm256_set1_pd (shelf.b2);
    const auto a1 = _mm256_set_pd (highPassA1, highPassA1, shelf.a1, shelf.a1);
    const auto a2 = _mm256_set_pd (highPassA2, highPassA2, shelf.a2, shelf.a2);

    // The last two frames' inputs, the older first: left, right, left, right.
    auto past = _mm256_set_pd (r.x1, l.x1, r.x2, l.x2);
    auto out1 = _mm256_set_pd (r.w1, l.w1, r.y1, l.y1), out2 = _mm256_set_pd (r.w2, l.w2, r.y2, l.y2);
    // The plain squares in the low lanes, the weighted ones in the high.
    auto sums = _mm256_set_pd (r.weighted, l.weighted, r.plain, l.plain);

    const auto low = [](__m256d v) __attribute__ ((target ("fma"))) { return _mm256_castpd256_pd128 (v); };
    const auto high = [](__m256d v) __attribute__ ((target ("fma"))) { return _mm256_extractf128_pd (v, 1); };
    const auto join = [&](__m128d lo, __m128d hi) __attribute__ ((target ("fma")))
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (lo), hi, 1);
    };

    // f is the shelf's feed-forward part for its frame, x that frame's input, d the high pass's input.
    // As x is a float, x * x is exact and one multiply-add adds the plain square as the plain sum did.
    const auto filter = [&](__m128d f, __m128d x, __m128d d) __attribute__ ((target ("fma")))
    {
        const auto y = _mm256_fnmadd_pd (a1, out1, _mm256_fnmadd_pd (a2, out2, join (f, d)));
        const auto squared = _mm256_blend_pd (y, _mm256_castpd128_pd256 (x), 3);
        return std::pair (y, _mm256_fmadd_pd (squared, squared, sums));
    };

    const auto secondDifference = [&](__m256d y) __attribute__ ((target ("fma")))
    {
        return _mm_sub_pd (_mm_sub_pd (low (y), low (out1)), _mm_sub_pd (low (out1), low (out2)));
    };

    // One frame's feed-forward part, lane by lane as the four-frame loop has it.
    const auto frameAt = [&](int i) __attribute__ ((target ("fma")))
    {
        const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        const auto x1 = high (past), x2 = low (past);
        past = join (x1, x);
        return std::pair (_mm_fmadd_pd (low (b2), x2, _mm_fmadd_pd (low (b1), x1, _mm_mul_pd (low (b0), x))), x);
    };

    // The high pass's inputs for the frames of the last skew steps, by step.
    __m128d pending[skew] {};

    // A step where only one filter, or neither, has a frame.
    const auto partialStep = [&](int k) __attribute__ ((target ("fma")))
    {
        const bool shelfOn = k < n, highOn = k >= skew && k < n + skew;
        auto [f, x] = shelfOn ? frameAt (k) : std::pair (_mm_setzero_pd(), _mm_setzero_pd());
        auto [y, newSums] = filter (f, x, highOn ? pending[k % skew] : _mm_setzero_pd());
        const auto on = _mm256_castsi256_pd (_mm256_set_epi64x (-(juce::int64) highOn, -(juce::int64) highOn, -(juce::int64) shelfOn, -(juce::int64) shelfOn));

        if (shelfOn)
            pending[k % skew] = secondDifference (y);

        out2 = _mm256_blendv_pd (out2, out1, on);
        out1 = _mm256_blendv_pd (out1, y, on);
        sums = _mm256_blendv_pd (sums, newSums, on);
    };

    for (int k = 0; k < std::min (skew, n); ++k)
        partialStep (k);

    // Both filters run in every step from here to frame n - 1; the queue lives in registers.
    __m128d queue[skew];

    for (int j = 0; j < skew; ++j)
        queue[j] = pending[j];

    // The frame's feed-forward part and input in the low lanes of f and x, or in the high ones.
    const auto fullStep = [&](__m256d f, __m256d x, auto inHighLanes) __attribute__ ((target ("fma")))
    {
        __m256d y, squared;

        if constexpr (inHighLanes)
        {
            const auto d = _mm256_castpd128_pd256 (queue[0]);
            y = _mm256_fnmadd_pd (a1, out1, _mm256_fnmadd_pd (a2, out2, _mm256_permute2f128_pd (f, d, 0x21)));
            squared = _mm256_permute2f128_pd (x, y, 0x31);
        }
        else
        {
            y = _mm256_fnmadd_pd (a1, out1, _mm256_fnmadd_pd (a2, out2, _mm256_insertf128_pd (f, queue[0], 1)));
            squared = _mm256_blend_pd (y, x, 3);
        }

        for (int j = 0; j + 1 < skew; ++j)
            queue[j] = queue[j + 1];

        queue[skew - 1] = secondDifference (y);
        out2 = out1;
        out1 = y;
        sums = _mm256_fmadd_pd (squared, squared, sums);
    };

    const auto feedForward = [&](__m256d x, __m256d x1, __m256d x2) __attribute__ ((target ("fma")))
    {
        return _mm256_fmadd_pd (b2, x2, _mm256_fmadd_pd (b1, x1, _mm256_mul_pd (b0, x)));
    };

    int k = skew;

    for (; k + 4 <= n; k += 4)
    {
        const auto ls = _mm_loadu_ps (left + k), rs = _mm_loadu_ps (right + k);
        const auto x0 = _mm256_cvtps_pd (_mm_unpacklo_ps (ls, rs));
        const auto x1 = _mm256_cvtps_pd (_mm_unpackhi_ps (ls, rs));
        const auto f0 = feedForward (x0, _mm256_permute2f128_pd (past, x0, 0x21), past);
        const auto f1 = feedForward (x1, _mm256_permute2f128_pd (x0, x1, 0x21), x0);
        past = x1;
        fullStep (f0, x0, std::false_type());
        fullStep (f0, x0, std::true_type());
        fullStep (f1, x1, std::false_type());
        fullStep (f1, x1, std::true_type());
    }

    for (; k < n; ++k)
    {
        auto [f, x] = frameAt (k);
        fullStep (_mm256_castpd128_pd256 (f), _mm256_castpd128_pd256 (x), std::false_type());
    }

    for (int j = 0; j < skew; ++j)
        pending[(k + j) % skew] = queue[j];

    for (k = std::max (skew, n); k < n + skew; ++k)
        partialStep (k);

    const auto store = [] (__m128d v, double& inLeft, double& inRight) {
        inLeft = _mm_cvtsd_f64 (v);
        inRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
    };

    store (high (past), l.x1, r.x1);
    store (low (past), l.x2, r.x2);
    store (low (out1), l.y1, r.y1);
    store (low (out2), l.y2, r.y2);
    store (high (out1), l.w1, r.w1);
    store (high (out2), l.w2, r.w2);
    store (high (sums), l.weighted, r.weighted);
    store (low (sums), l.plain, r.plain);
}
#endif

void LoudnessMeter::closeSubBlock() noexcept
{
    auto& l = channels[0];
    auto& r = channels[1];
    weightedRing[(size_t) ringIndex] = (l.weighted + r.weighted) / sampleCount;
    plainRing[(size_t) ringIndex] = (l.plain + r.plain) * 0.5 / sampleCount;
    ringIndex = (ringIndex + 1) % ringSize;
    filled = std::min (filled + 1, ringSize);
    l.weighted = l.plain = r.weighted = r.plain = 0.0;
    sampleCount = 0;

    if (filled >= 4)
    {
        double sum = 0.0;

        for (int back = 1; back <= 4; ++back)
            sum += weightedRing[(size_t) ((ringIndex - back + ringSize) % ringSize)];

        const double power = sum / 4.0;
        const float loudness = powerToLufs (power);
        momentary.store (loudness, relaxed);

        if (loudness > -70.0f)
        {
            const auto bin = binIndex (loudness);
            ++momentaryHistogram[(size_t) bin];
            highestBin = std::max (highestBin, bin);
            momentaryPowerSum += power;
            ++momentaryCount;
            integratedStale = true;

            if (liveIntegrated)
                updateIntegrated();
        }
    }

    if (filled == ringSize)
    {
        double weighted = 0.0, plain = 0.0;

        for (int i = 0; i < ringSize; ++i)
        {
            weighted += weightedRing[(size_t) i];
            plain += plainRing[(size_t) i];
        }

        weighted /= ringSize;
        plain /= ringSize;

        shortTerm.store (powerToLufs (weighted), relaxed);
        rmsDb.store (plain > 0.0 ? (float) (10.0 * std::log10 (plain)) : none, relaxed);
    }
}

void LoudnessMeter::setLiveIntegrated (bool shouldBeLive) noexcept
{
    liveIntegrated = shouldBeLive;

    if (liveIntegrated)
        updateIntegrated();
}

void LoudnessMeter::updateIntegrated() noexcept
{
    // Without a counted block the mean is undefined and the output stays as reset left it.
    if (! integratedStale)
        return;

    integratedStale = false;
    const double meanPower = momentaryPowerSum / momentaryCount;
    const double gate = meanPower > 0.0 ? 10.0 * std::log10 (meanPower) - offset - 10.0 : -110.0;

    juce::int64 count = 0;
    double power = 0.0;

    // Bins above the loudest block are empty and add nothing.
    for (int i = binIndex ((float) gate); i <= highestBin; ++i)
    {
        const auto binCount = momentaryHistogram[(size_t) i];

        if (binCount != 0 && (double) binCentre (i) >= gate)
        {
            count += binCount;
            power += binCount * binPower[(size_t) i];
        }
    }

    const double mean = count > 0 ? power / (double) count : 0.0;
    integrated.store (powerToLufs (mean), relaxed);
}
} // namespace ovrinplayer
