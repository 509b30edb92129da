#include "LoudnessMeter.h"

#include "ProcessorFeatures.h"

#include <algorithm>
#include <cmath>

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
// Left and right share every coefficient, so the two channels run side by side in the two lanes of
// one register. Only the feedback is sequential, and it is ordered so that one fused multiply-add
// lies between a filter's output and the next. The shelf's feed-forward part and the plain squares
// depend on the input alone: a first pass works them out for a piece of the block, two frames at a
// time, and the feedback loop then reads them. Each lane adds its squares in the order of the
// frames, the same in both passes and the tail, so where calls begin and end changes no bit.
__attribute__ ((target ("fma"))) void LoudnessMeter::processBoth (const float* left, const float* right, int n) noexcept
{
    auto& l = channels[0];
    auto& r = channels[1];

    const auto b0 = _mm256_set1_pd (shelf.b0), b1 = _mm256_set1_pd (shelf.b1), b2 = _mm256_set1_pd (shelf.b2);
    const auto sa1 = _mm_set1_pd (shelf.a1), sa2 = _mm_set1_pd (shelf.a2);
    const auto ha1 = _mm_set1_pd (highPassA1), ha2 = _mm_set1_pd (highPassA2);

    // The last two frames' inputs, the older first: left, right, left, right.
    auto past = _mm256_set_pd (r.x1, l.x1, r.x2, l.x2);
    auto y1 = _mm_set_pd (r.y1, l.y1), y2 = _mm_set_pd (r.y2, l.y2);
    auto w1 = _mm_set_pd (r.w1, l.w1), w2 = _mm_set_pd (r.w2, l.w2);
    auto weighted = _mm_set_pd (r.weighted, l.weighted);
    auto plain = _mm_set_pd (r.plain, l.plain);

    auto feedForward = [&](__m256d x, __m256d x1, __m256d x2) __attribute__ ((target ("fma")))
    {
        return _mm256_fmadd_pd (b2, x2, _mm256_fmadd_pd (b1, x1, _mm256_mul_pd (b0, x)));
    };

    // One frame on from the shelf's feed-forward part f and the frame's plain squares.
    auto step = [&](__m128d f, __m128d squares) __attribute__ ((target ("fma")))
    {
        const auto y = _mm_fnmadd_pd (sa1, y1, _mm_fnmadd_pd (sa2, y2, f));
        const auto w = _mm_fnmadd_pd (ha1, w1, _mm_fnmadd_pd (ha2, w2, _mm_sub_pd (_mm_sub_pd (y, y1), _mm_sub_pd (y1, y2))));
        y2 = y1;
        y1 = y;
        w2 = w1;
        w1 = w;
        weighted = _mm_fmadd_pd (w, w, weighted);
        plain = _mm_add_pd (plain, squares);
    };

    constexpr int piece = 128;
    alignas (32) double parts[2 * piece], squares[2 * piece];
    int i = 0;

    for (int m; (m = std::min (piece, (n - i) & ~3)) > 0; i += m)
    {
        for (int j = 0; j < m; j += 4)
        {
            const auto ls = _mm_loadu_ps (left + i + j), rs = _mm_loadu_ps (right + i + j);
            const auto x0 = _mm256_cvtps_pd (_mm_unpacklo_ps (ls, rs));
            const auto x1 = _mm256_cvtps_pd (_mm_unpackhi_ps (ls, rs));
            _mm256_store_pd (parts + 2 * j, feedForward (x0, _mm256_permute2f128_pd (past, x0, 0x21), past));
            _mm256_store_pd (parts + 2 * j + 4, feedForward (x1, _mm256_permute2f128_pd (x0, x1, 0x21), x0));
            _mm256_store_pd (squares + 2 * j, _mm256_mul_pd (x0, x0));
            _mm256_store_pd (squares + 2 * j + 4, _mm256_mul_pd (x1, x1));
            past = x1;
        }

        for (int j = 0; j < m; ++j)
            step (_mm_load_pd (parts + 2 * j), _mm_load_pd (squares + 2 * j));
    }

    // The last frames of the block, one at a time, with the same arithmetic lane by lane.
    const auto low = [](__m256d v) __attribute__ ((target ("fma"))) { return _mm256_castpd256_pd128 (v); };

    for (; i < n; ++i)
    {
        const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        const auto x1 = _mm256_extractf128_pd (past, 1), x2 = low (past);
        past = _mm256_insertf128_pd (_mm256_castpd128_pd256 (x1), x, 1);
        step (_mm_fmadd_pd (low (b2), x2, _mm_fmadd_pd (low (b1), x1, _mm_mul_pd (low (b0), x))), _mm_mul_pd (x, x));
    }

    const auto store = [] (__m128d v, double& inLeft, double& inRight) {
        inLeft = _mm_cvtsd_f64 (v);
        inRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
    };

    store (_mm256_extractf128_pd (past, 1), l.x1, r.x1);
    store (low (past), l.x2, r.x2);
    store (y1, l.y1, r.y1);
    store (y2, l.y2, r.y2);
    store (w1, l.w1, r.w1);
    store (w2, l.w2, r.w2);
    store (weighted, l.weighted, r.weighted);
    store (plain, l.plain, r.plain);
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

void LoudnessMeter::updateIntegrated() noexcept
{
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
