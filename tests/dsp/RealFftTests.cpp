/*
 * Checks a fast real transform against a direct sum over seeded noise. Each test builds a RealFft,
 * and largestError loads its input buffer, runs it and returns the worst bin error, which must
 * stay below 1e-6. The second test repeats this on eight threads at once, with two sizes mixed.
 */
#include "dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

using namespace ovrinplayer;

namespace
{
// The transform the plain way, one bin at a time.
std::vector<std::complex<double>> directTransform (const std::vector<float>& x)
{
    const auto n = x.size();
    // A real signal needs only n / 2 + 1 bins, since the rest mirror them as conjugates: 8 samples
    // give 5.
    std::vector<std::complex<double>> bins (n / 2 + 1);

    // Taking k * i modulo n in integers keeps the angle within one turn, so its rounding doesn't
    // grow with the index.
    for (size_t k = 0; k < bins.size(); ++k)
        for (size_t i = 0; i < n; ++i)
            bins[k] += (double) x[i] * std::polar (1.0, -2.0 * 3.14159265358979323846 * (double) (k * i % n) / (double) n);

    return bins;
}

std::vector<float> noise (int size, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) size);

    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;

    return x;
}

// The largest distance of a transform's bins from the direct one's, against the signal's size.
double largestError (RealFft& fft, const std::vector<float>& x)
{
    std::copy (x.begin(), x.end(), fft.getInput());
    fft.perform();
    const auto expected = directTransform (x);
    double worst = 0.0;

    // Bins lie in the output as pairs of real and imaginary part, so bin 3 is at 6 and 7.
    for (size_t k = 0; k < expected.size(); ++k)
        worst = std::max (worst, std::abs (std::complex<double> (fft.getOutput()[2 * k], fft.getOutput()[2 * k + 1]) - expected[k]));

    return worst / (double) x.size();
}
} // namespace

TEST (RealFft, matchesTheDirectTransformAndKeepsItsInput)
{
    for (int order : { 1, 4, 9, 11 })
    {
        RealFft fft (order);
        ASSERT_EQ (fft.getSize(), 1 << order);
        const auto x = noise (fft.getSize(), order);

        EXPECT_LT (largestError (fft, x), 1.0e-6) << "order " << order;
        EXPECT_TRUE (std::equal (x.begin(), x.end(), fft.getInput())) << "order " << order;
    }
}

// Instances of one size share a plan; each still transforms its own buffers, on any thread.
TEST (RealFft, instancesOnManyThreadsEachTransformTheirOwnSignal)
{
    constexpr int threads = 8;
    // Starting at 1.0 makes a slot that its thread never filled fail the limit below. Each thread
    // writes its own element, so no lock is needed.
    std::vector<double> errors (threads, 1.0);
    std::vector<std::thread> running;

    for (int t = 0; t < threads; ++t)
    {
        running.emplace_back ([t, &errors] {
            RealFft fft (t % 2 == 0 ? 10 : 7);
            const auto x = noise (fft.getSize(), 100 + t);
            double worst = 0.0;

            for (int pass = 0; pass < 3; ++pass)
                worst = std::max (worst, largestError (fft, x));

            errors[(size_t) t] = worst;
        });
    }

    for (auto& thread : running)
        thread.join();

    for (int t = 0; t < threads; ++t)
        EXPECT_LT (errors[(size_t) t], 1.0e-6) << "thread " << t;
}
