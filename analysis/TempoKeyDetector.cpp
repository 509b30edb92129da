#include "TempoKeyDetector.h"

#include "dsp/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
    #include <immintrin.h>
    #define OVRIN_DETECTOR_SSE2 1
#else
    #define OVRIN_DETECTOR_SSE2 0
#endif

namespace ovrinplayer
{
namespace
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    constexpr double lowestPitchHz = 53.43;
    constexpr double middleC = 261.6255653005986;

    constexpr std::array<double, 12> majorProfile { 0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.080, 0.008, 0.081 };
    constexpr std::array<double, 12> minorProfile { 0.220, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052 };

    // Non-finite samples count as silence; the clamp keeps a faulty decoder from saturating the filter.
    inline float cleanSample (float x) noexcept
    {
        const float finite = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
        return std::min (1000.0f, std::max (-1000.0f, finite));
    }

#if OVRIN_DETECTOR_SSE2
    /** The anti-alias sections two to a register, as the decimation keeps them between samples. */
    struct SectionPairs
    {
        __m128d b0A, b1A, b2A, a1A, a2A, b0B, b1B, b2B, a1B, a2B;
        __m128d z1A, z2A, z1B, z2B, yA, yB;
    };

    // The decimation's loop with each state update written so that one fused multiply-add and one
    // add lie between a section's output and its next: the sections' feedback, not the arithmetic,
    // bounds this loop, and it runs a quarter faster.
    template <typename Emit>
    __attribute__ ((target ("fma"))) void runSectionPairsFma (SectionPairs& p, const float* samples, int from, int to, Emit& emit) noexcept
    {
        auto yA = p.yA, yB = p.yB, z1A = p.z1A, z2A = p.z2A, z1B = p.z1B, z2B = p.z2B;

        for (int i = from; i < to; ++i)
        {
            const auto xA = _mm_unpacklo_pd (_mm_set_sd (cleanSample (samples[i])), yA);
            const auto xB = _mm_shuffle_pd (yA, yB, 1);

            yA = _mm_fmadd_pd (p.b0A, xA, z1A);
            z1A = _mm_fnmadd_pd (p.a1A, yA, _mm_fmadd_pd (p.b1A, xA, z2A));
            z2A = _mm_fnmadd_pd (p.a2A, yA, _mm_mul_pd (p.b2A, xA));

            yB = _mm_fmadd_pd (p.b0B, xB, z1B);
            z1B = _mm_fnmadd_pd (p.a1B, yB, _mm_fmadd_pd (p.b1B, xB, z2B));
            z2B = _mm_fnmadd_pd (p.a2B, yB, _mm_mul_pd (p.b2B, xB));

            emit (_mm_cvtsd_f64 (_mm_unpackhi_pd (yB, yB)));
        }

        p.yA = yA;
        p.yB = yB;
        p.z1A = z1A;
        p.z2A = z2A;
        p.z1B = z1B;
        p.z2B = z2B;
    }
#endif

    void fillHann (std::vector<float>& window, int size)
    {
        window.resize ((size_t) size);

        for (int i = 0; i < size; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
    }

    int positiveModulo (int value, int divisor) noexcept
    {
        const int m = value % divisor;
        return m < 0 ? m + divisor : m;
    }
} // namespace

TempoKeyDetector::TempoKeyDetector() = default;

void TempoKeyDetector::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= 4000.0 && newSampleRate <= 1000000.0 ? newSampleRate : 0.0;

    decimation = std::max (1, (int) std::ceil (sampleRate / 12500.0));
    decimatedRate = sampleRate / decimation;
    decimationPhase = 0;
    ringCount = 0;
    haveOnsetFrame = false;
    envelope.clear();
    chroma.fill (0.0);
    chromaTotal = 0.0;
    chromaFrames = 0;

    if (sampleRate <= 0.0)
        return;

    // Eighth-order Butterworth low-pass at 0.38 of the decimated rate, as four RBJ sections.
    const double w = twoPi * 0.38 * decimatedRate / sampleRate;
    const double c = std::cos (w), s = std::sin (w);
    const std::array<double, 4> twoQ { 1.01959116, 1.20268978, 1.79995244, 5.1258309 };

    for (size_t i = 0; i < antiAlias.size(); ++i)
    {
        const double alpha = s / twoQ[i];
        auto& section = antiAlias[i];
        section.b0 = section.b2 = (1.0 - c) / (2.0 * (1.0 + alpha));
        section.b1 = (1.0 - c) / (1.0 + alpha);
        section.a1 = -2.0 * c / (1.0 + alpha);
        section.a2 = (1.0 - alpha) / (1.0 + alpha);
        section.z1 = section.z2 = 0.0;
    }

    ring.assign ((size_t) ringSize, 0.0f);
    magnitudes.assign ((size_t) chromaSize / 2 + 1, 0.0f);
    logMagnitudes.assign ((size_t) chromaSize / 2 + 1, 0.0);
    fillHann (onsetWindow, onsetSize);
    fillHann (chromaWindow, chromaSize);

    double windowSum = 0.0;

    for (auto v : onsetWindow)
        windowSum += v;

    onsetNorm = (float) ((2.0 / windowSum) * (2.0 / windowSum));

    const double bandBinHz = decimatedRate / onsetSize;
    const int topBin = std::min (onsetSize / 2, (int) (0.38 * onsetSize));
    bandEdges.clear();
    bandEdges.push_back (std::max (1, (int) std::lround (30.0 / bandBinHz)));

    for (double f = 30.0; bandEdges.back() < topBin;)
    {
        f *= 1.2599210498948732;
        bandEdges.push_back (std::min (std::max ((int) std::lround (f / bandBinHz), bandEdges.back() + 1), topBin));
    }

    bandPrevious.assign (bandEdges.size(), 0.0f);

    chromaBinHz = decimatedRate / chromaSize;
    chromaTopHz = std::min (0.45 * decimatedRate, 2033.4);
    chromaLowBin = (int) std::floor (lowestPitchHz / chromaBinHz);

    if (chromaLowBin < 3)
        chromaLowBin = 2;

    chromaHighBin = std::min (chromaSize / 2 - 2, (int) std::ceil (chromaTopHz / chromaBinHz));
    logCumulative.assign ((size_t) chromaSize / 2 + 2, 0.0);
    envelope.reserve ((size_t) std::ceil (decimatedRate / onsetHop * 600.0));
}

void TempoKeyDetector::process (const float* samples, int numSamples) noexcept
{
    if (sampleRate <= 0.0 || samples == nullptr)
        return;

    // Work from one onset hop boundary to the next: the ring never wraps inside a hop, and the
    // frame tests are needed only where a hop ends.
    while (numSamples > 0)
    {
        const int untilHop = onsetHop - (int) (ringCount % onsetHop);
        const int needed = (untilHop - 1) * decimation + (decimation - decimationPhase);
        const int n = std::min (needed, numSamples);

        decimateInto (samples, n);
        samples += n;
        numSamples -= n;

        if (n == needed)
        {
            if (ringCount >= onsetSize)
                onsetFrame();

            if (ringCount >= chromaSize && ringCount % chromaHop == 0)
                chromaFrame();
        }
    }
}

// One transposed direct form II step.
inline double TempoKeyDetector::filterStep (Biquad& s, double x) noexcept
{
    const double y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}

void TempoKeyDetector::decimateInto (const float* samples, int numSamples) noexcept
{
    float* out = ring.data() + (ringCount % ringSize);

    if (decimation == 1)
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = cleanSample (samples[i]);

        ringCount += numSamples;
        return;
    }

    // Section k filters sample i - k, so that the four dependency chains overlap instead of forming
    // one long chain per sample; each section still sees its samples in order, with the same arithmetic.
    auto s0 = antiAlias[0], s1 = antiAlias[1], s2 = antiAlias[2], s3 = antiAlias[3];
    int phase = decimationPhase, written = 0;

    auto emit = [&] (double y) noexcept {
        if (++phase == decimation)
        {
            phase = 0;
            out[written++] = (float) y;
        }
    };

    if (numSamples < 4)
    {
        for (int i = 0; i < numSamples; ++i)
            emit (filterStep (s3, filterStep (s2, filterStep (s1, filterStep (s0, cleanSample (samples[i]))))));
    }
    else
    {
        // a, b and c wait for sections 1, 2 and 3.
        double a = filterStep (s0, cleanSample (samples[0]));
        double b = filterStep (s1, a);
        a = filterStep (s0, cleanSample (samples[1]));
        double c = filterStep (s2, b);
        b = filterStep (s1, a);
        a = filterStep (s0, cleanSample (samples[2]));
        int i = 3;

#if OVRIN_DETECTOR_SSE2
        // Sections 0 and 1 in the lanes of one register, 2 and 3 in another; processors without
        // fused multiply-add take the scalar steps below.
        if (hasFusedMultiplyAdd())
        {
            const auto pair = [] (double low, double high) { return _mm_set_pd (high, low); };
            SectionPairs p { pair (s0.b0, s1.b0), pair (s0.b1, s1.b1), pair (s0.b2, s1.b2), pair (s0.a1, s1.a1), pair (s0.a2, s1.a2), pair (s2.b0, s3.b0), pair (s2.b1, s3.b1), pair (s2.b2, s3.b2), pair (s2.a1, s3.a1), pair (s2.a2, s3.a2), pair (s0.z1, s1.z1), pair (s0.z2, s1.z2), pair (s2.z1, s3.z1), pair (s2.z2, s3.z2),
                             // The inputs of sections 1, 2 and 3: a, b and c, as in the scalar steps.
                             pair (a, b),
                             pair (c, 0.0) };

            runSectionPairsFma (p, samples, i, numSamples, emit);
            i = numSamples;

            const auto store = [] (__m128d v, double& low, double& high) {
                low = _mm_cvtsd_f64 (v);
                high = _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
            };

            double unused = 0.0;
            store (p.yA, a, b);
            store (p.yB, c, unused);
            store (p.z1A, s0.z1, s1.z1);
            store (p.z2A, s0.z2, s1.z2);
            store (p.z1B, s2.z1, s3.z1);
            store (p.z2B, s2.z2, s3.z2);
        }
#endif

        for (; i < numSamples; ++i)
        {
            const double y = filterStep (s3, c);
            c = filterStep (s2, b);
            b = filterStep (s1, a);
            a = filterStep (s0, cleanSample (samples[i]));
            emit (y);
        }

        emit (filterStep (s3, c));
        c = filterStep (s2, b);
        b = filterStep (s1, a);
        emit (filterStep (s3, c));
        c = filterStep (s2, b);
        emit (filterStep (s3, c));
    }

    antiAlias = { s0, s1, s2, s3 };
    decimationPhase = phase;
    ringCount += written;
}

void TempoKeyDetector::onsetFrame() noexcept
{
    float* windowed = onsetFft.getInput();
    const int start = (int) ((ringCount - onsetSize) % ringSize);
    const int firstPart = std::min (onsetSize, ringSize - start);

    for (int i = 0; i < firstPart; ++i)
        windowed[i] = ring[(size_t) (start + i)] * onsetWindow[(size_t) i];

    for (int i = firstPart; i < onsetSize; ++i)
        windowed[i] = ring[(size_t) (i - firstPart)] * onsetWindow[(size_t) i];

    onsetFft.perform();
    const float* buffer = onsetFft.getOutput();

    float flux = 0.0f;
    const int bands = (int) bandEdges.size() - 1;

    for (int k = 0; k < bands; ++k)
    {
        float energy = 0.0f;

        for (int j = bandEdges[(size_t) k]; j < bandEdges[(size_t) k + 1]; ++j)
            energy += buffer[2 * j] * buffer[2 * j] + buffer[2 * j + 1] * buffer[2 * j + 1];

        const float level = std::log (energy * onsetNorm + 1.0e-8f);

        if (haveOnsetFrame)
            flux += std::max (0.0f, level - bandPrevious[(size_t) k]);

        bandPrevious[(size_t) k] = level;
    }

    haveOnsetFrame = true;
    envelope.push_back (flux);
}

void TempoKeyDetector::chromaFrame() noexcept
{
    // With a hop of half the ring, the newest 8192 samples start at 0 or at 4096.
    const int start = (int) ((ringCount - chromaSize) % ringSize);
    const int firstPart = ringSize - start;
    const float* older = ring.data() + start;
    const float* newer = ring.data();
    double squares = 0.0;

    for (int i = 0; i < firstPart; ++i)
        squares += (double) older[i] * older[i];

    for (int i = 0; i < chromaSize - firstPart; ++i)
        squares += (double) newer[i] * newer[i];

    if (squares < 8.192e-5)
        return;

    float* windowed = chromaFft.getInput();
    const float* window = chromaWindow.data();

    for (int i = 0; i < firstPart; ++i)
        windowed[i] = older[i] * window[i];

    for (int i = firstPart; i < chromaSize; ++i)
        windowed[i] = newer[i - firstPart] * window[i];

    chromaFft.perform();
    const float* buffer = chromaFft.getOutput();

    constexpr int topBin = chromaSize / 2;
    float* m = magnitudes.data();

    for (int j = 0; j <= topBin; ++j)
        m[j] = std::sqrt (buffer[2 * j] * buffer[2 * j] + buffer[2 * j + 1] * buffer[2 * j + 1]);

    double total = 0.0, inRange = 0.0;

    for (int j = 1; j <= topBin; ++j)
    {
        total += m[j];

        if (j >= chromaLowBin && j <= chromaHighBin)
            inRange += m[j];
    }

    if (! (inRange > 0.1 * total))
        return;

    ++chromaFrames;

    // Each bin's log is taken once, for the running sums and for the peaks alike.
    const int lo = std::max (1, chromaLowBin - 24);
    const int hi = std::min (chromaHighBin + 24, topBin);
    double* logs = logMagnitudes.data();
    double* cumulative = logCumulative.data();
    cumulative[0] = 0.0;

    for (int j = lo; j <= hi; ++j)
    {
        logs[j] = std::log ((double) m[j] + 1.0e-12);
        cumulative[j - lo + 1] = cumulative[j - lo] + logs[j];
    }

    const double energy = inRange;

    if (energy <= 0.0)
        return;

    std::array<double, chromaBins> frame {};
    double frameSum = 0.0;
    const double logFour = std::log (4.0);

    for (int j = chromaLowBin; j <= chromaHighBin; ++j)
    {
        if (! (m[j] > m[j - 1] && m[j] >= m[j + 1]))
            continue;

        const double u = logs[j];
        const int from = std::max (lo, j - 24), to = std::min (j + 24, hi);
        const double localLevel = (cumulative[to - lo + 1] - cumulative[from - lo]) / (to - from + 1);

        if (u < localLevel + logFour)
            continue;

        const double v = logs[j - 1], w = logs[j + 1];
        const double curve = v - 2.0 * u + w;
        double offset = 0.0;

        if (curve < 0.0)
            offset = std::min (0.5, std::max (-0.5, 0.5 * (v - w) / curve));

        const double f = (j + offset) * chromaBinHz;

        if (f < lowestPitchHz || f > chromaTopHz)
            continue;

        const double height = std::exp (u - 0.25 * (v - w) * offset);
        const int g = positiveModulo ((int) std::floor (120.0 * std::log2 (f / middleC) + 0.5), chromaBins);
        frame[(size_t) g] += height;
        frameSum += height;
    }

    for (size_t g = 0; g < frame.size(); ++g)
        chroma[g] += frame[g] / energy;

    chromaTotal += frameSum / energy;
}

float TempoKeyDetector::tempo() const
{
    const double perSecond = decimatedRate / onsetHop;
    const int n = (int) envelope.size();

    if (n < 1 || sampleRate <= 0.0)
        return 0.0f;

    int first = -1, last = -1;

    for (int i = 0; i < n; ++i)
    {
        if (envelope[(size_t) i] > 1.0f)
        {
            if (first < 0)
                first = i;

            last = i;
        }
    }

    if (first < 0 || last - first < 8.0 * perSecond)
        return 0.0f;

    // Detrend against a one-second moving mean, keeping only what rises above it.
    const int half = (int) std::lround (0.5 * perSecond);
    std::vector<double> prefix ((size_t) n + 1, 0.0);

    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + envelope[(size_t) i];

    std::vector<float> detrended ((size_t) n);
    double detrendedSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const int from = std::max (0, i - half), to = std::min (n, i + half + 1);
        const double localMean = (prefix[(size_t) to] - prefix[(size_t) from]) / (to - from);
        detrended[(size_t) i] = std::max (0.0f, (float) (envelope[(size_t) i] - localMean));
        detrendedSum += detrended[(size_t) i];
    }

    const float mean = (float) (detrendedSum / n);

    if (mean < 0.05f)
        return 0.0f;

    std::vector<double> d ((size_t) n);

    for (int i = 0; i < n; ++i)
        d[(size_t) i] = detrended[(size_t) i] - mean;

    const int maxLag = std::min ((int) (16.0 * perSecond), n / 2);
    std::vector<double> ac ((size_t) maxLag + 1, 0.0);

    // Every lag's sum still runs over i in order; with the lags innermost the sums are independent
    // and the products vectorise. Four rows at a time add their products one after the other to
    // each sum, as the rows would, with a quarter of the sums' loads and stores.
    double* sums = ac.data();
    int row = 0;

    for (; row + 3 < n && maxLag <= n - 4 - row; row += 4)
    {
        const double x0 = d[(size_t) row], x1 = d[(size_t) row + 1], x2 = d[(size_t) row + 2], x3 = d[(size_t) row + 3];
        const double* from = d.data() + row;

        for (int k = 0; k <= maxLag; ++k)
            sums[k] = (((sums[k] + x0 * from[k]) + x1 * from[k + 1]) + x2 * from[k + 2]) + x3 * from[k + 3];
    }

    for (; row < n; ++row)
    {
        const double x = d[(size_t) row];
        const double* from = d.data() + row;
        const int lags = std::min (maxLag, n - 1 - row);

        for (int k = 0; k <= lags; ++k)
            sums[k] += x * from[k];
    }

    for (int k = 0; k <= maxLag; ++k)
        ac[(size_t) k] = ac[(size_t) k] * n / (double) (n - k);

    if (ac[0] <= 1.0e-12)
        return 0.0f;

    const double zeroLag = ac[0];

    for (auto& v : ac)
        v /= zeroLag;

    // Catmull-Rom through the four lags around x; 0 where they are not all there.
    auto at = [&ac, maxLag] (double x) {
        if (! (x >= 0.0) || x > maxLag)
            return 0.0;

        const int i = (int) x;
        const double t = x - i;

        if (i < 1 || i + 2 > maxLag)
            return 0.0;

        const double p0 = ac[(size_t) i - 1], p1 = ac[(size_t) i], p2 = ac[(size_t) i + 1], p3 = ac[(size_t) i + 2];
        return p1 + 0.5 * t * ((p2 - p0) + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
    };

    auto lagOf = [perSecond] (double bpm) { return 60.0 * perSecond / bpm; };
    auto pulseScore = [&at] (double lag) { return 0.25 * (at (lag) + at (2.0 * lag) + at (3.0 * lag) + at (4.0 * lag)); };

    double bestBpm = 0.0, bestWeighted = -std::numeric_limits<double>::infinity(), bestScore = 0.0;

    for (double bpm = 40.0; bpm <= 240.0; bpm *= 1.001)
    {
        const double score = pulseScore (lagOf (bpm));
        const double octaves = std::log2 (bpm / 120.0);
        const double weighted = score * std::exp (-0.5 * octaves * octaves);

        if (weighted > bestWeighted)
        {
            bestWeighted = weighted;
            bestBpm = bpm;
            bestScore = score;
        }
    }

    if (bestScore < 0.1)
        return 0.0f;

    auto refine = [&at, maxLag] (double lag, double spread, int harmonics) {
        std::array<double, 401> values {};

        for (int i = 0; i <= 400; ++i)
        {
            const double candidate = lag * (1.0 + spread * (i - 200) / 200.0);
            double sum = 0.0;

            for (int m = 1; m <= harmonics; ++m)
            {
                if (candidate * m > maxLag - 2)
                    break;

                sum += at (candidate * m);
            }

            values[(size_t) i] = sum;
        }

        int best = 0;

        for (int i = 1; i <= 400; ++i)
            if (values[(size_t) i] > values[(size_t) best])
                best = i;

        double position = best;

        if (best > 0 && best < 400)
        {
            const double before = values[(size_t) best - 1], here = values[(size_t) best], after = values[(size_t) best + 1];
            const double curve = before - 2.0 * here + after;

            if (curve < 0.0)
                position += 0.5 * (before - after) / curve;
        }

        return lag * (1.0 + spread * (position - 200.0) / 200.0);
    };

    double lag = refine (lagOf (bestBpm), 0.02, 8);
    lag = refine (lag, 0.005, 90);

    double bpm = std::round (10.0 * 60.0 * perSecond / lag) / 10.0;

    if (bpm < 70.0)
    {
        const double l = lagOf (bpm);

        if (at (l / 2.0) >= (at (l / 3.0) + at (2.0 * l / 3.0)) / 2.0 || 3.0 * bpm > 180.0)
            bpm *= 2.0;
        else
            bpm *= 3.0;

        while (bpm > 180.0)
            bpm /= 2.0;
    }
    else if (bpm > 180.0)
    {
        const double l = lagOf (bpm);

        if (at (3.0 * l) <= at (2.0 * l) || bpm / 3.0 < 70.0)
            bpm /= 2.0;
        else
            bpm /= 3.0;

        while (bpm > 180.0)
            bpm /= 2.0;
    }

    while (bpm < 70.0)
        bpm *= 2.0;

    // Odd multiples of the beat strong against the even ones mean the faster pulse is the beat.
    auto strong = [&at, &lagOf] (double candidate, double ratio) {
        const double l = lagOf (candidate);
        const double even = at (2.0 * l) + at (4.0 * l);
        const double odd = at (l) + at (3.0 * l);
        return even > 1.0e-6 && odd >= ratio * even;
    };

    if (2.0 * bpm <= 180.0 && strong (2.0 * bpm, 0.6))
    {
        bpm *= 2.0;
    }
    else if (bpm / 2.0 >= 70.0 && ! strong (bpm, 0.5))
    {
        const double l = lagOf (bpm / 2.0);
        const double even = at (2.0 * l) + at (4.0 * l);

        if (even > 1.0e-6 && at (l) + at (3.0 * l) >= 0.0)
            bpm /= 2.0;
    }

    return (float) (std::round (10.0 * bpm) / 10.0);
}

int TempoKeyDetector::key() const
{
    if (chromaFrames <= 7 || chromaTotal < 0.02 * chromaFrames)
        return -1;

    double sine = 0.0, cosine = 0.0;

    for (int i = 0; i < chromaBins; ++i)
    {
        const double angle = twoPi * (i % 10) / 10.0;
        sine += std::sin (angle) * chroma[(size_t) i];
        cosine += std::cos (angle) * chroma[(size_t) i];
    }

    const double tuning = std::atan2 (sine, cosine) / twoPi;
    std::array<double, 12> pitchClasses {};

    for (int i = 0; i < chromaBins; ++i)
        pitchClasses[(size_t) positiveModulo ((int) std::floor (i / 10.0 - tuning + 0.5), 12)] += chroma[(size_t) i];

    auto meanOf = [] (const std::array<double, 12>& values) {
        double sum = 0.0;

        for (auto v : values)
            sum += v;

        return sum / 12.0;
    };

    const double pitchMean = meanOf (pitchClasses);
    int bestKey = -1;
    double bestCorrelation = -std::numeric_limits<double>::infinity();

    for (int mode = 0; mode < 2; ++mode)
    {
        const auto& profile = mode == 0 ? majorProfile : minorProfile;
        const double profileMean = meanOf (profile);

        for (int tonic = 0; tonic < 12; ++tonic)
        {
            double product = 0.0, pitchSquares = 0.0, profileSquares = 0.0;

            for (int q = 0; q < 12; ++q)
            {
                const double p = pitchClasses[(size_t) q] - pitchMean;
                const double r = profile[(size_t) positiveModulo (q - tonic, 12)] - profileMean;
                product += p * r;
                pitchSquares += p * p;
                profileSquares += r * r;
            }

            const double denominator = pitchSquares * profileSquares;
            const double correlation = denominator > 0.0 ? product / std::sqrt (denominator) : 0.0;

            if (correlation > bestCorrelation)
            {
                bestCorrelation = correlation;
                bestKey = mode * 12 + tonic;
            }
        }
    }

    return bestCorrelation >= 0.4 ? bestKey : -1;
}
} // namespace ovrinplayer
