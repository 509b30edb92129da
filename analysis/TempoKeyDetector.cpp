/*
 * Estimates the tempo and the musical key of a track from one pass over its samples. Samples are
 * cleaned, low-passed where they must be thinned, and written at 12.5 kHz or less into a ring
 * buffer; at hop boundaries its newest stretch goes through an FFT. An onset frame adds one value
 * to the onset envelope, a chroma frame adds its spectral peaks to a pitch histogram. prepare()
 * must come first and also starts a new track; process() then takes blocks of any length, with
 * filter and phase carried between them. tempo() and key() read what has gathered so far and
 * change nothing.
 */
#include "TempoKeyDetector.h"

#include "dsp/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
    #include <immintrin.h>
    // x64 guarantees SSE2, so this is settled when compiling. AVX2 and FMA are not guaranteed, so
    // decimateInto() asks for them at run time.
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
    // Equal-tempered C with A at 440 Hz. Pitch is measured from here, so pitch class 0 is C, as
    // the key numbers need.
    constexpr double middleC = 261.6255653005986;

    // Indexed by semitones above the tonic: entry 0 is the tonic, entry 7 the fifth. key() takes
    // out the mean and divides by the spread, so the shape counts and the scale does not.
    constexpr std::array<double, 12> majorProfile { 0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.080, 0.008, 0.081 };
    constexpr std::array<double, 12> minorProfile { 0.220, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052 };

    // Non-finite samples count as silence; the clamp keeps a faulty decoder from saturating the filter.
    inline float cleanSample (float x) noexcept
    {
        // NaN fails this comparison just as infinity does, so both become 0; a finite 5000 passes
        // and is held to 1000 below.
        const float finite = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
        return std::min (1000.0f, std::max (-1000.0f, finite));
    }

#if OVRIN_DETECTOR_SSE2
    // The four anti-alias sections one to a lane, in direct form I with the feedback last, so that
    // one multiply-add lies between a section's output and its next. Section k filters sample
    // i - 4k at step i: its input, section k - 1's output, was made four steps earlier, which keeps
    // the lane shift and the feed-forward terms off that path too.
    template <typename Sections>
    __attribute__ ((target ("avx2,fma"))) void runSkewedSections (Sections& sections, const float* samples, int n, int decimation, float* out, int& phaseInOut, int& writtenInOut) noexcept
    {
        // Locals, so that the counts stay in registers through the loop.
        int phase = phaseInOut, written = writtenInOut;
        // Section 3 runs 12 samples behind section 0, so n samples take n + 12 steps: 12 to fill
        // the lanes, n - 12 with every lane busy, 12 to drain. With n of 12 or less the middle
        // part is empty.
        constexpr int skew = 4, lag = 3 * skew;
        // A lambda's body is a function of its own and does not inherit the target attribute,
        // hence its repetition on the lambdas here.
        const auto lanes = [&sections](auto member) __attribute__ ((target ("avx2,fma")))
        {
            return _mm256_set_pd (sections[3].*member, sections[2].*member, sections[1].*member, sections[0].*member);
        };

        using Section = typename Sections::value_type;
        const auto b0 = lanes (&Section::b0), b1 = lanes (&Section::b1), b2 = lanes (&Section::b2);
        const auto a1 = lanes (&Section::a1), a2 = lanes (&Section::a2);
        auto in1 = lanes (&Section::x1), in2 = lanes (&Section::x2), out1 = lanes (&Section::y1), out2 = lanes (&Section::y2);

        // Every lane's result of the last four steps, whether its section was filtering then or not.
        auto h1 = _mm256_setzero_pd(), h2 = h1, h3 = h1, h4 = h1;
        // At step i a lane works on sample i minus its entry here: at step 9 lanes 0, 1 and 2 are
        // at samples 9, 5 and 1, and lane 3 is at -3, before its first.
        const auto laneStart = _mm256_set_pd (3 * skew, 2 * skew, skew, 0.0);
        const auto zero = _mm256_setzero_pd(), end = _mm256_set1_pd (n);

        // Section 0's input is the sample; section k's is section k - 1's result of four steps before.
        const auto inputsOf = [&](double x, __m256d earlier) __attribute__ ((target ("avx2,fma")))
        {
            // The permutation moves lanes 0 to 2 up by one and the blend puts the new sample in
            // lane 0. Lane 3's old result drops out, as no section follows it.
            return _mm256_blend_pd (_mm256_permute4x64_pd (earlier, _MM_SHUFFLE (2, 1, 0, 0)), _mm256_castpd128_pd256 (_mm_set_sd (x)), 1);
        };

        const auto filter = [&](__m256d input) __attribute__ ((target ("avx2,fma")))
        {
            const auto feedForward = _mm256_fmadd_pd (b0, input, _mm256_fmadd_pd (b1, in1, _mm256_mul_pd (b2, in2)));
            return _mm256_fnmadd_pd (a1, out1, _mm256_fnmadd_pd (a2, out2, feedForward));
        };

        const auto emit = [&](__m256d y) __attribute__ ((target ("avx2,fma")))
        {
            // The phase carries over between calls, so a block may end inside a decimation group.
            // With decimation 4 and a phase of 3 on entry, the first output is kept.
            if (++phase == decimation)
            {
                phase = 0;
                out[written++] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (_mm256_extractf128_pd (y, 1), _mm256_extractf128_pd (y, 1)));
            }
        };

        // The steps where some sections have no sample: before section 3's first and after section 0's last.
        const auto partialStep = [&](int i) __attribute__ ((target ("avx2,fma")))
        {
            const auto input = inputsOf (i < n ? (double) cleanSample (samples[i]) : 0.0, h4);
            const auto y = filter (input);
            const auto sample = _mm256_sub_pd (_mm256_set1_pd (i), laneStart);
            // A lane outside 0 to n - 1 still computes, but the blends below hold its filter
            // memory, or samples that do not exist would enter it. Its stray result is harmless:
            // four steps later it reaches the next lane at the same sample number, which is
            // inactive too.
            const auto active = _mm256_and_pd (_mm256_cmp_pd (sample, zero, _CMP_GE_OQ), _mm256_cmp_pd (sample, end, _CMP_LT_OQ));
            in2 = _mm256_blendv_pd (in2, in1, active);
            in1 = _mm256_blendv_pd (in1, input, active);
            out2 = _mm256_blendv_pd (out2, out1, active);
            out1 = _mm256_blendv_pd (out1, y, active);
            h4 = h3;
            h3 = h2;
            h2 = h1;
            h1 = y;

            // Lane 3 reaches sample 0 at step 12. Counting from there calls emit() exactly n
            // times, once per input sample.
            if (i >= lag)
                emit (y);
        };

        for (int i = 0; i < lag; ++i)
            partialStep (i);

        // Has no masks, so it may run only while 12 <= i < n. The caller must hand the returned
        // result back as the earlier one four steps later.
        const auto fullStep = [&](double x, __m256d earlier) __attribute__ ((target ("avx2,fma")))
        {
            const auto input = inputsOf (x, earlier);
            const auto y = filter (input);
            in2 = in1;
            in1 = input;
            out2 = out1;
            out1 = y;
            emit (y);
            return y;
        };

        // Every section filtering, four steps at a time on samples cleaned ahead, so that the loop
        // holds little beside the filters. The last two results of sections 0 to 2 are their own
        // outputs; y4 to y1 are the results of the last four steps.
        auto y4 = h4, y3 = h3, y2 = out2, y1 = out1;
        alignas (32) double cleaned[256];
        const auto signBit = _mm_set1_ps (-0.0f), largest = _mm_set1_ps (std::numeric_limits<float>::max());
        const auto lowest = _mm_set1_ps (-1000.0f), highest = _mm_set1_ps (1000.0f);
        int i = lag;

        while (i + 4 <= n)
        {
            // Whole groups of four, up to the buffer's 256. The 0 to 3 samples left over go
            // through the single-step loop below.
            const int count = std::min ((n - i) / 4 * 4, 256);

            // cleanSample, four at a time: not finite (also NaN) becomes 0, the rest is held to +-1000.
            for (int j = 0; j < count; j += 4)
            {
                const auto v = _mm_loadu_ps (samples + i + j);
                const auto finite = _mm_and_ps (v, _mm_cmple_ps (_mm_andnot_ps (signBit, v), largest));
                _mm256_store_pd (cleaned + j, _mm256_cvtps_pd (_mm_min_ps (_mm_max_ps (finite, lowest), highest)));
            }

            for (int j = 0; j < count; j += 4)
            {
                // Each result takes the place of the one just used up, so it comes round as input
                // four steps later without any shifting of the history.
                y4 = fullStep (cleaned[j], y4);
                y3 = fullStep (cleaned[j + 1], y3);
                y2 = fullStep (cleaned[j + 2], y2);
                y1 = fullStep (cleaned[j + 3], y1);
            }

            i += count;
        }

        h4 = y4;
        h3 = y3;

        for (; i < n; ++i)
        {
            // Before the step, out2 is the result of two steps ago; after it, of three steps ago,
            // which is h3's place.
            const auto older = out2;
            fullStep ((double) cleanSample (samples[i]), h4);
            h4 = h3;
            h3 = older;
        }

        // With n of 12 or less no full step has run, and h1 and h2 are already right from
        // partialStep().
        if (n > lag)
        {
            h2 = out2;
            h1 = out1;
        }

        // Sections 1 to 3 still owe their last 4, 8 and 12 samples. For a shorter n the start
        // stays at 12, because the first 12 steps have run already.
        for (i = std::max (lag, n); i < n + lag; ++i)
            partialStep (i);

        alignas (32) double values[4];
        const auto store = [&](__m256d v, auto member) __attribute__ ((target ("avx2,fma")))
        {
            _mm256_store_pd (values, v);

            for (size_t k = 0; k < 4; ++k)
                sections[k].*member = values[k];
        };

        store (in1, &Section::x1);
        store (in2, &Section::x2);
        store (out1, &Section::y1);
        store (out2, &Section::y2);
        phaseInOut = phase;
        writtenInOut = written;
    }
#endif

    // Sums in four running parts, as a single running sum would wait on each addition in turn.
    template <typename Term>
    double sumInParts (int n, Term term) noexcept
    {
        std::array<double, 4> parts {};
        int i = 0;

        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                parts[(size_t) k] += term (i + k);

        // The 0 to 3 terms left over: with n = 10, eight terms go to the four parts, and terms 8
        // and 9 to the first.
        for (; i < n; ++i)
            parts[0] += term (i);

        return (parts[0] + parts[1]) + (parts[2] + parts[3]);
    }

    double sumOfSquares (const float* x, int n) noexcept
    {
        return sumInParts (n, [x] (int i) { return (double) x[i] * x[i]; });
    }

    double sumOf (const float* x, int n) noexcept
    {
        return sumInParts (n, [x] (int i) { return (double) x[i]; });
    }

    void fillHann (std::vector<float>& window, int size)
    {
        window.resize ((size_t) size);

        // Dividing by size rather than size - 1 gives the periodic window, with its peak of 1 at
        // size / 2.
        for (int i = 0; i < size; ++i)
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
    }

    int positiveModulo (int value, int divisor) noexcept
    {
        // A C++ remainder takes the sign of the value: -1 % 12 is -1, which becomes 11.
        const int m = value % divisor;
        return m < 0 ? m + divisor : m;
    }
} // namespace

TempoKeyDetector::TempoKeyDetector() = default;

// Resets the detector for a new track. A rate that is not finite or lies outside 4 kHz to 1 MHz is
// stored as 0, which makes process() do nothing, tempo() return 0 and key() return -1.
void TempoKeyDetector::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate >= 4000.0 && newSampleRate <= 1000000.0 ? newSampleRate : 0.0;

    // The smallest whole factor that brings the rate to 12.5 kHz or below: 44100 gives ceil
    // (3.528) = 4 and so 11025 Hz. The lower limit of 1 keeps the division below defined for rate
    // 0.
    decimation = std::max (1, (int) std::ceil (sampleRate / 12500.0));
    decimatedRate = sampleRate / decimation;
    decimationPhase = 0;
    ringCount = 0;
    haveOnsetFrame = false;
    // Cleared ahead of the early return, so that an earlier track's results do not survive an
    // unusable rate.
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
        // The four sections share one cutoff and differ in Q alone; the set of Q values is what
        // makes the cascade Butterworth.
        const double alpha = s / twoQ[i];
        auto& section = antiAlias[i];
        section.b0 = section.b2 = (1.0 - c) / (2.0 * (1.0 + alpha));
        section.b1 = (1.0 - c) / (1.0 + alpha);
        section.a1 = -2.0 * c / (1.0 + alpha);
        section.a2 = (1.0 - alpha) / (1.0 + alpha);
        section.x1 = section.x2 = section.y1 = section.y2 = 0.0;
    }

    ring.assign ((size_t) ringSize, 0.0f);
    magnitudes.assign ((size_t) chromaSize / 2 + 1, 0.0f);
    logMagnitudes.assign ((size_t) chromaSize / 2 + 1, 0.0);
    fillHann (onsetWindow, onsetSize);
    fillHann (chromaWindow, chromaSize);

    double windowSum = 0.0;

    for (auto v : onsetWindow)
        windowSum += v;

    // In an unnormalised FFT a sine of amplitude A on a bin centre has magnitude A * windowSum /
    // 2, so this factor brings its power to A squared.
    onsetNorm = (float) ((2.0 / windowSum) * (2.0 / windowSum));

    const double bandBinHz = decimatedRate / onsetSize;
    // The bands end at the low-pass cutoff, 0.38 of the decimated rate.
    const int topBin = std::min (onsetSize / 2, (int) (0.38 * onsetSize));
    bandEdges.clear();
    bandEdges.push_back (std::max (1, (int) std::lround (30.0 / bandBinHz)));

    for (double f = 30.0; bandEdges.back() < topBin;)
    {
        // The factor is the cube root of 2, for bands a third of an octave wide. Low down that can
        // be less than a bin, so an edge moves up by at least one and no band is empty. The cap at
        // topBin ends the loop.
        f *= 1.2599210498948732;
        bandEdges.push_back (std::min (std::max ((int) std::lround (f / bandBinHz), bandEdges.back() + 1), topBin));
    }

    bandPrevious.assign (bandEdges.size(), 0.0f);
    bandLevel.assign (bandEdges.size(), 0.0f);

    chromaBinHz = decimatedRate / chromaSize;
    chromaTopHz = std::min (0.45 * decimatedRate, 2033.4);
    chromaLowBin = (int) std::floor (lowestPitchHz / chromaBinHz);

    if (chromaLowBin < 3)
        chromaLowBin = 2;

    // The margin of 2 leaves chromaFrame() an upper neighbour for the highest bin it tests.
    chromaHighBin = std::min (chromaSize / 2 - 2, (int) std::ceil (chromaTopHz / chromaBinHz));
    logCumulative.assign ((size_t) chromaSize / 2 + 2, 0.0);
    // Room for ten minutes of onset frames; past that, onsetFrame() has to allocate as it appends.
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
        // Input samples up to the one that completes the hop: the next output needs what is left
        // of its decimation group, each later one a full group. With 2 outputs to go, decimation 4
        // and phase 1, that is 4 + 3 = 7.
        const int needed = (untilHop - 1) * decimation + (decimation - decimationPhase);
        const int n = std::min (needed, numSamples);

        decimateInto (samples, n);
        samples += n;
        numSamples -= n;

        // A smaller n means the block ended inside the hop, and the frames wait for the call that
        // completes it. Testing chromaHop here relies on its being a multiple of onsetHop.
        if (n == needed)
        {
            if (ringCount >= onsetSize)
                onsetFrame();

            if (ringCount >= chromaSize && ringCount % chromaHop == 0)
                chromaFrame();
        }
    }
}

// One direct form I step.
inline double TempoKeyDetector::filterStep (Biquad& s, double x) noexcept
{
    const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

void TempoKeyDetector::decimateInto (const float* samples, int numSamples) noexcept
{
    // Written without a wrap test, so a call must not produce more than the rest of the current
    // hop, and ringSize must be a multiple of onsetHop.
    float* out = ring.data() + (ringCount % ringSize);

    // With decimation 1 no sample is dropped, so nothing can alias and the filter is left out.
    if (decimation == 1)
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = cleanSample (samples[i]);

        ringCount += numSamples;
        return;
    }

    int phase = decimationPhase, written = 0;

#if OVRIN_DETECTOR_SSE2
    if (hasWideFusedMultiplyAdd())
    {
        runSkewedSections (antiAlias, samples, numSamples, decimation, out, phase, written);
        decimationPhase = phase;
        ringCount += written;
        return;
    }
#endif

    // Section k filters sample i - k, so that the four dependency chains overlap instead of forming
    // one long chain per sample; each section still sees its samples in order, with the same arithmetic.
    auto s0 = antiAlias[0], s1 = antiAlias[1], s2 = antiAlias[2], s3 = antiAlias[3];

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
        // Fills the chain: afterwards section 0 has seen samples 0 to 2, section 1 samples 0 and
        // 1, and section 2 sample 0.
        double b = filterStep (s1, a);
        a = filterStep (s0, cleanSample (samples[1]));
        double c = filterStep (s2, b);
        b = filterStep (s1, a);
        a = filterStep (s0, cleanSample (samples[2]));

        for (int i = 3; i < numSamples; ++i)
        {
            // The last section goes first, so that c, b and a are read before they are
            // overwritten. y belongs to sample i - 3.
            const double y = filterStep (s3, c);
            c = filterStep (s2, b);
            b = filterStep (s1, a);
            a = filterStep (s0, cleanSample (samples[i]));
            emit (y);
        }

        // Drains the three samples still under way, so that emit() has run once per input sample
        // and the phase stays right.
        emit (filterStep (s3, c));
        c = filterStep (s2, b);
        b = filterStep (s1, a);
        emit (filterStep (s3, c));
        c = filterStep (s2, b);
        emit (filterStep (s3, c));
    }

    // The sections were run as copies; without this the next block would start from stale filter
    // memory.
    antiAlias = { s0, s1, s2, s3 };
    decimationPhase = phase;
    ringCount += written;
}

void TempoKeyDetector::onsetFrame() noexcept
{
    float* windowed = onsetFft.getInput();
    const int start = (int) ((ringCount - onsetSize) % ringSize);
    // The frame can run past the end of the ring: firstPart samples lie before it, the rest
    // continue from index 0.
    const int firstPart = std::min (onsetSize, ringSize - start);

    for (int i = 0; i < firstPart; ++i)
        windowed[i] = ring[(size_t) (start + i)] * onsetWindow[(size_t) i];

    for (int i = firstPart; i < onsetSize; ++i)
        windowed[i] = ring[(size_t) (i - firstPart)] * onsetWindow[(size_t) i];

    onsetFft.perform();
    const float* buffer = onsetFft.getOutput();

    // Energies first, then their logs, then the flux: with no call inside the sums, the bands' sums
    // overlap instead of each waiting for the log before it.
    const int bands = (int) bandEdges.size() - 1;
    float* level = bandLevel.data();

    for (int k = 0; k < bands; ++k)
    {
        float energy = 0.0f;

        for (int j = bandEdges[(size_t) k]; j < bandEdges[(size_t) k + 1]; ++j)
            energy += buffer[2 * j] * buffer[2 * j] + buffer[2 * j + 1] * buffer[2 * j + 1];

        level[k] = energy;
    }

    // The added 1.0e-8 keeps silence finite, at about -18.4. A plain log (0) is minus infinity,
    // and the difference of two such frames would be NaN.
    for (int k = 0; k < bands; ++k)
        level[k] = std::log (level[k] * onsetNorm + 1.0e-8f);

    float flux = 0.0f;

    for (int k = 0; k < bands; ++k)
    {
        // Only rises count, so a decaying note adds nothing, and since these are logs a rise is a
        // ratio rather than an amount. The first frame has nothing to compare with and puts 0 in
        // the envelope.
        if (haveOnsetFrame)
            flux += std::max (0.0f, level[k] - bandPrevious[(size_t) k]);

        bandPrevious[(size_t) k] = level[k];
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
    const double squares = sumOfSquares (older, firstPart) + sumOfSquares (newer, chromaSize - firstPart);

    // This is 8192 times 1.0e-8: a frame with an RMS under 1.0e-4 counts as silence and does not
    // affect the key.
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

    int bin = 0;

#if OVRIN_DETECTOR_SSE2
    // Four bins at a time, with the same single-precision steps and a correctly rounded root.
    for (; bin + 4 <= topBin + 1; bin += 4)
    {
        // Real and imaginary parts alternate in the FFT output; the shuffles gather four of each.
        const auto first = _mm_loadu_ps (buffer + 2 * bin), second = _mm_loadu_ps (buffer + 2 * bin + 4);
        const auto re = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        const auto im = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (m + bin, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im))));
    }
#endif

    for (; bin <= topBin; ++bin)
        m[bin] = std::sqrt (buffer[2 * bin] * buffer[2 * bin] + buffer[2 * bin + 1] * buffer[2 * bin + 1]);

    // Starts at bin 1, so that a constant offset in bin 0 does not weigh against the pitched
    // range.
    const double total = sumOf (m + 1, topBin);
    const double inRange = sumOf (m + chromaLowBin, chromaHighBin - chromaLowBin + 1);

    // The pitched range must hold over a tenth of the magnitude. In this negated form NaN is
    // turned away too.
    if (! (inRange > 0.1 * total))
        return;

    // Counted even if no peak is found below, as key() judges the average peak content over these
    // frames.
    ++chromaFrames;

    // Each bin's log is taken once, for the running sums and for the peaks alike.
    const int lo = std::max (1, chromaLowBin - 24);
    // The 24 extra bins on either side give the outermost peaks a neighbourhood to be measured
    // against.
    const int hi = std::min (chromaHighBin + 24, topBin);
    double* logs = logMagnitudes.data();
    double* cumulative = logCumulative.data();
    cumulative[0] = 0.0;

    for (int j = lo; j <= hi; ++j)
    {
        logs[j] = std::log ((double) m[j] + 1.0e-12);
        // Entry k is the sum of the k logs from bin lo on, so any stretch is the difference of two
        // entries, with no inner loop.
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
        // Strict on one side only, so that a flat top counts once: in 2, 5, 5, 1 the first 5 is
        // the peak.
        if (! (m[j] > m[j - 1] && m[j] >= m[j + 1]))
            continue;

        const double u = logs[j];
        const int from = std::max (lo, j - 24), to = std::min (j + 24, hi);
        // The mean log over up to 49 bins, which is the log of their geometric mean. A peak must
        // reach four times that level, about 12 dB above it, to count as a tone.
        const double localLevel = (cumulative[to - lo + 1] - cumulative[from - lo]) / (to - from + 1);

        if (u < localLevel + logFour)
            continue;

        const double v = logs[j - 1], w = logs[j + 1];
        // A parabola through the three logs places the peak between bins. With v = 1, u = 3 and w
        // = 2 the curve is -3 and the offset 0.5 * -1 / -3 = 0.17, towards the higher neighbour.
        const double curve = v - 2.0 * u + w;
        double offset = 0.0;

        if (curve < 0.0)
            offset = std::min (0.5, std::max (-0.5, 0.5 * (v - w) / curve));

        const double f = (j + offset) * chromaBinHz;

        if (f < lowestPitchHz || f > chromaTopHz)
            continue;

        const double height = std::exp (u - 0.25 * (v - w) * offset);
        // Ten histogram bins to a semitone: 440 Hz is 0.75 octaves above middle C, so bin 90,
        // pitch class 9, an A. Pitches below middle C come out negative, hence the modulo.
        const int g = positiveModulo ((int) std::floor (120.0 * std::log2 (f / middleC) + 0.5), chromaBins);
        frame[(size_t) g] += height;
        frameSum += height;
    }

    // Dividing by the frame's own magnitude lets quiet and loud passages count alike.
    for (size_t g = 0; g < frame.size(); ++g)
        chroma[g] += frame[g] / energy;

    chromaTotal += frameSum / energy;
}

// Autocorrelates the onset envelope, picks the tempo whose beat multiples correlate best, refines
// it and then settles which multiple of it is the beat. Returns BPM to one decimal, between 70 and
// 180, or 0 when no clear pulse is found.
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

    // The first and last strong onsets must be at least 8 seconds apart, or there are too few
    // beats to judge.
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
        // The window is cut at both ends of the track and the mean divides by what is left. At 100
        // frames a second half is 50 and a full window 101 frames.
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

    // Long lags let refine() line up many beats; the cap at n / 2 leaves at least half the frames
    // in each lag's sum.
    const int maxLag = std::min ((int) (16.0 * perSecond), n / 2);
    std::vector<double> ac ((size_t) maxLag + 1, 0.0);

    // Every lag's sum still runs over i in order; with the lags innermost the sums are independent
    // and the products vectorise. Four rows at a time add their products one after the other to
    // each sum, as the rows would, with a quarter of the sums' loads and stores.
    double* sums = ac.data();
    int row = 0;

    // A group reads as far as d[row + 3 + maxLag], so it runs only while that lies inside d. The
    // rows left over take the loop below, which shortens their lags.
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

    // Lag k has only n - k products and would look too weak unscaled: with n = 1000 the sum at 500
    // is doubled. k is at most n / 2, so the divisor is never 0.
    for (int k = 0; k <= maxLag; ++k)
        ac[(size_t) k] = ac[(size_t) k] * n / (double) (n - k);

    if (ac[0] <= 1.0e-12)
        return 0.0f;

    const double zeroLag = ac[0];

    // Lag 0 becomes 1, so the thresholds below do not depend on how strong the onsets are.
    for (auto& v : ac)
        v /= zeroLag;

    // Catmull-Rom through the four lags around x; 0 where they are not all there.
    auto at = [&ac, maxLag] (double x) {
        // Also catches NaN, and comes before the cast to int, which is undefined for values that
        // do not fit.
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
    // A true beat period correlates at its multiples too: 120 BPM is tested at 0.5, 1, 1.5 and 2
    // seconds.
    auto pulseScore = [&at] (double lag) { return 0.25 * (at (lag) + at (2.0 * lag) + at (3.0 * lag) + at (4.0 * lag)); };

    double bestBpm = 0.0, bestWeighted = -std::numeric_limits<double>::infinity(), bestScore = 0.0;

    for (double bpm = 40.0; bpm <= 240.0; bpm *= 1.001)
    {
        const double score = pulseScore (lagOf (bpm));
        const double octaves = std::log2 (bpm / 120.0);
        // Favours tempos near 120: an octave away, at 60 or 240, the weight is 0.61. The
        // unweighted score is kept beside it, so that the 0.1 test below treats slow and fast
        // tempos alike.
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

    // Tries 401 lags within the given spread and sums the correlation at their multiples. An error
    // in the lag grows with the multiple, so more harmonics give a sharper peak.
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

    // Coarse before fine: 2 % over 8 multiples shifts the last by 0.16 of a beat, and 0.5 % over
    // 90 by 0.45, still short of halfway to the next beat. Starting with 90 and the wide spread
    // would let neighbouring beats be mistaken for each other.
    double lag = refine (lagOf (bestBpm), 0.02, 8);
    lag = refine (lag, 0.005, 90);

    double bpm = std::round (10.0 * 60.0 * perSecond / lag) / 10.0;

    if (bpm < 70.0)
    {
        const double l = lagOf (bpm);

        // Weighs a beat split in two against one split in three: 50 becomes 100 or 150. Above 60
        // tripling would pass 180, so 65 becomes 130.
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

        // The same choice downwards: 240 becomes 120 or 80. Under 210 a third would fall below 70,
        // so 200 becomes 100.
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
        // The even sum must be positive, as a ratio to zero or less would say nothing.
        return even > 1.0e-6 && odd >= ratio * even;
    };

    // Moving up asks for a ratio of 0.6, staying at 140 or more for 0.5. So 85 can become 170 and
    // 150 can fall to 75, but one call makes at most one of these moves.
    if (2.0 * bpm <= 180.0 && strong (2.0 * bpm, 0.6))
    {
        bpm *= 2.0;
    }
    else if (bpm / 2.0 >= 70.0 && ! strong (bpm, 0.5))
    {
        const double l = lagOf (bpm / 2.0);
        const double even = at (2.0 * l) + at (4.0 * l);

        // The slower pulse must hold up by itself: if its odd multiples correlate negatively in
        // sum, the faster tempo stays.
        if (even > 1.0e-6 && at (l) + at (3.0 * l) >= 0.0)
            bpm /= 2.0;
    }

    // Halving can bring back a second decimal, as 150.3 to 75.15.
    return (float) (std::round (10.0 * bpm) / 10.0);
}

// Folds the histogram into twelve pitch classes, corrected for tuning, and returns the best of 24
// rotated profiles as 0 to 23, or -1 when none fits well enough.
int TempoKeyDetector::key() const
{
    // Takes at least 8 counted frames, with peak heights averaging 2 % or more of the magnitude in
    // range; noise with hardly any peaks gives no key.
    if (chromaFrames <= 7 || chromaTotal < 0.02 * chromaFrames)
        return -1;

    double sine = 0.0, cosine = 0.0;

    for (int i = 0; i < chromaBins; ++i)
    {
        // A circular mean of the position within the semitone. Bins 9 and 1 both lie one step from
        // a note's centre: their plain mean is 5, half a semitone off, while their angles average
        // to 0.
        const double angle = twoPi * (i % 10) / 10.0;
        sine += std::sin (angle) * chroma[(size_t) i];
        cosine += std::cos (angle) * chroma[(size_t) i];
    }

    const double tuning = std::atan2 (sine, cosine) / twoPi;
    std::array<double, 12> pitchClasses {};

    // With a tuning of 0.2, bin 2 gives floor (0.2 - 0.2 + 0.5) = 0, a C. With -0.2, bin 119 gives
    // 12, which must wrap round to 0.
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
                // Turns the profile so that its entry 0 falls on the tonic: for A, tonic 9, q = 9
                // reads entry 0 and q = 4, the E, reads entry 7.
                const double r = profile[(size_t) positiveModulo (q - tonic, 12)] - profileMean;
                product += p * r;
                pitchSquares += p * p;
                profileSquares += r * r;
            }

            const double denominator = pitchSquares * profileSquares;
            // A flat histogram has no spread to divide by; it scores 0, which is under the 0.4
            // asked for at the end.
            const double correlation = denominator > 0.0 ? product / std::sqrt (denominator) : 0.0;

            // On a tie the earlier candidate stays, so major comes before minor.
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
