/*
 * Builds the interpolation table one row per 1/256 step of fractional position. designResampler
 * takes the cutoff and tap count from the rate ratio, fills a row in double precision with sinc
 * times window, then divides it by its own sum before storing it as float. besselI0 gives the
 * window its shape.
 */
#include "PolyphaseFilter.h"

#include <cmath>

namespace ovrinplayer
{
namespace
{
    double besselI0 (double z)
    {
        double sum = 0.0, term = 1.0; // (z/2)^j / j!

        for (int j = 0; j < 40; ++j)
        {
            if (j > 0)
                term *= (z * 0.5) / (double) j;

            sum += term * term;
        }

        return sum;
    }
} // namespace

void designResampler (PolyphaseFilter& filter, double sourceRate, double deviceRate)
{
    // Row 256 stands for a whole sample, so a position between rows 255 and 256 still has two rows
    // to blend.
    const auto rows = PolyphaseFilter::phases + 1;
    const auto r = sourceRate / deviceRate;

    if (! std::isfinite (r) || r <= 0.0 || std::abs (r - 1.0) < 1e-9)
    {
        filter.taps = 2;
        filter.table.assign ((size_t) rows * 2, 0.0f);

        for (int i = 0; i < rows; ++i)
        {
            filter.table[(size_t) i * 2] = (float) (1.0 - i / 256.0);
            filter.table[(size_t) i * 2 + 1] = (float) (i / 256.0);
        }

        return;
    }

    // From 96000 to 48000, r is 2, m 0.5 and taps 160; from 48000 to 96000, m stays 1 and taps is
    // 80.
    const auto m = std::min (1.0, 1.0 / r);
    const auto taps = 2 * (int) std::ceil (40.0 / m);
    const auto half = taps / 2.0;
    const auto omega = m * 0.5 * 0.97 * juce::MathConstants<double>::twoPi;
    const auto i0Beta = besselI0 (9.0);

    filter.taps = taps;
    filter.table.assign ((size_t) rows * (size_t) taps, 0.0f);
    std::vector<double> row ((size_t) taps);

    for (int i = 0; i < rows; ++i)
    {
        const auto f = i / 256.0;
        double sum = 0.0;

        for (int k = 0; k < taps; ++k)
        {
            // With 80 taps, k = 39 lands at x = -f and k = 40 at 1 - f, so the position lies
            // between the middle taps.
            const auto x = k - (taps / 2) + 1 - f;
            const auto s = std::abs (x) < 1e-12 ? 1.0 : std::sin (omega * x) / (omega * x);
            const auto a = x / half;
            const auto w = std::abs (a) >= 1.0 ? 0.0 : besselI0 (9.0 * std::sqrt (1.0 - a * a)) / i0Beta;
            row[(size_t) k] = s * w;
            sum += row[(size_t) k];
        }

        for (int k = 0; k < taps; ++k)
            filter.table[(size_t) i * (size_t) taps + (size_t) k] = (float) (row[(size_t) k] / sum);
    }
}
} // namespace ovrinplayer
