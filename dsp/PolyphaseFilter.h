#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovrinplayer
{
/** A windowed-sinc interpolation table: 257 phases of 'taps' coefficients each, phase-major,
    so that a fractional position between two phases costs two rows and one multiply-add per tap.
*/
struct PolyphaseFilter
{
    static constexpr int phases = 256;

    juce::int32 taps = 1;
    std::vector<float> table;

    const float* phase (int index) const noexcept { return table.data() + (size_t) index * (size_t) taps; }
};

/** Designs the table for converting sourceRate to deviceRate: two-tap linear interpolation at equal
    rates, otherwise a Kaiser-windowed (beta 9) sinc cut off at 0.97 of the lower Nyquist frequency,
    80 taps when upsampling and proportionally more when downsampling. Every phase sums to 1.
*/
void designResampler (PolyphaseFilter& filter, double sourceRate, double deviceRate);
} // namespace ovrinplayer
