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
    Biquad shelf;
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

    Biquad highPass;
    {
        const double k = std::tan (pi * 38.13547087602444 / sampleRate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;

        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }

    for (auto& channel : channels)
    {
        channel.shelf = shelf;
        channel.highPass = highPass;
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
    for (auto& channel : channels)
    {
        channel.shelf.z1 = channel.shelf.z2 = 0.0;
        channel.highPass.z1 = channel.highPass.z2 = 0.0;
    }

    weightedRing.fill (0.0);
    plainRing.fill (0.0);
    filled = 0;
    ringIndex = 0;
    weightedSum = 0.0;
    plainSum = 0.0;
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
    auto& l = channels[0];
    auto& r = channels[1];

    // Locals so that the filter states stay in registers through the loop.
    auto ls = l.shelf, lh = l.highPass, rs = r.shelf, rh = r.highPass;
    double weighted = weightedSum;
    double plain = plainSum;

    for (int i = 0; i < n; ++i)
    {
        const double xl = left[i];
        const double xr = right[i];

        const double yl = lh.process (ls.process (xl));
        const double yr = rh.process (rs.process (xr));

        weighted += yl * yl + yr * yr;
        plain += (xl * xl + xr * xr) * 0.5;
    }

    l.shelf = ls;
    l.highPass = lh;
    r.shelf = rs;
    r.highPass = rh;
    weightedSum = weighted;
    plainSum = plain;
}

#if OVRIN_METER_SSE2
// Left and right share every coefficient, so the two channels run side by side in the two lanes of
// one register. Each state update is written so that one fused multiply-add and one add lie
// between a sample's output and the next's: the filters' feedback, not the arithmetic, bounds this
// loop. The sums of squares are added as one channel at a time adds them.
__attribute__ ((target ("fma"))) void LoudnessMeter::processBoth (const float* left, const float* right, int n) noexcept
{
    auto& l = channels[0];
    auto& r = channels[1];

    const auto sb0 = _mm_set1_pd (l.shelf.b0), sb1 = _mm_set1_pd (l.shelf.b1), sb2 = _mm_set1_pd (l.shelf.b2);
    const auto sa1 = _mm_set1_pd (l.shelf.a1), sa2 = _mm_set1_pd (l.shelf.a2);
    const auto hb0 = _mm_set1_pd (l.highPass.b0), hb1 = _mm_set1_pd (l.highPass.b1), hb2 = _mm_set1_pd (l.highPass.b2);
    const auto ha1 = _mm_set1_pd (l.highPass.a1), ha2 = _mm_set1_pd (l.highPass.a2);
    const auto half = _mm_set_sd (0.5);

    auto s1 = _mm_set_pd (r.shelf.z1, l.shelf.z1), s2 = _mm_set_pd (r.shelf.z2, l.shelf.z2);
    auto h1 = _mm_set_pd (r.highPass.z1, l.highPass.z1), h2 = _mm_set_pd (r.highPass.z2, l.highPass.z2);
    auto weighted = _mm_set_sd (weightedSum);
    auto plain = _mm_set_sd (plainSum);

    auto step = [&](__m128d x) __attribute__ ((target ("fma")))
    {
        const auto y = _mm_fmadd_pd (sb0, x, s1);
        s1 = _mm_fnmadd_pd (sa1, y, _mm_fmadd_pd (sb1, x, s2));
        s2 = _mm_fnmadd_pd (sa2, y, _mm_mul_pd (sb2, x));

        const auto w = _mm_fmadd_pd (hb0, y, h1);
        h1 = _mm_fnmadd_pd (ha1, w, _mm_fmadd_pd (hb1, y, h2));
        h2 = _mm_fnmadd_pd (ha2, w, _mm_mul_pd (hb2, y));

        const auto ww = _mm_mul_pd (w, w);
        weighted = _mm_add_sd (weighted, _mm_add_sd (ww, _mm_unpackhi_pd (ww, ww)));

        const auto xx = _mm_mul_pd (x, x);
        plain = _mm_add_sd (plain, _mm_mul_sd (_mm_add_sd (xx, _mm_unpackhi_pd (xx, xx)), half));
    };

    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const auto pairs = _mm_unpacklo_ps (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i));
        const auto later = _mm_unpackhi_ps (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i));
        step (_mm_cvtps_pd (pairs));
        step (_mm_cvtps_pd (_mm_movehl_ps (pairs, pairs)));
        step (_mm_cvtps_pd (later));
        step (_mm_cvtps_pd (_mm_movehl_ps (later, later)));
    }

    for (; i < n; ++i)
        step (_mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i))));

    l.shelf.z1 = _mm_cvtsd_f64 (s1);
    r.shelf.z1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s1, s1));
    l.shelf.z2 = _mm_cvtsd_f64 (s2);
    r.shelf.z2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (s2, s2));
    l.highPass.z1 = _mm_cvtsd_f64 (h1);
    r.highPass.z1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (h1, h1));
    l.highPass.z2 = _mm_cvtsd_f64 (h2);
    r.highPass.z2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (h2, h2));
    weightedSum = _mm_cvtsd_f64 (weighted);
    plainSum = _mm_cvtsd_f64 (plain);
}
#endif

void LoudnessMeter::closeSubBlock() noexcept
{
    weightedRing[(size_t) ringIndex] = weightedSum / sampleCount;
    plainRing[(size_t) ringIndex] = plainSum / sampleCount;
    ringIndex = (ringIndex + 1) % ringSize;
    filled = std::min (filled + 1, ringSize);
    weightedSum = 0.0;
    plainSum = 0.0;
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
