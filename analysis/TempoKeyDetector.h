#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace ovrinplayer
{
/** Estimates the tempo and the musical key of a mono signal fed to it from start to end.

    The signal is decimated to about 11-12.5 kHz; a spectral-flux onset envelope gives the tempo by
    autocorrelation and a 10-cent pitch-class profile of spectral peaks gives the key by correlation
    with major and minor profiles. Both estimates are made once, after the last sample.
*/
class TempoKeyDetector
{
public:
    TempoKeyDetector();

    /** Sizes every buffer and clears all state. A rate that is not finite, below 4000 or above
        1,000,000 Hz disables the detector.
    */
    void prepare (double newSampleRate);

    /** Feeds samples in order. Allocates nothing while the onset envelope is within ten minutes. */
    void process (const float* samples, int numSamples) noexcept;

    /** 0 when the detector is disabled. */
    double getSampleRate() const noexcept { return sampleRate; }
    bool isEnabled() const noexcept { return sampleRate > 0.0; }

    /** BPM, 70.0 to 180.0 with one decimal, or 0 when there is no clear pulse. */
    float tempo() const;

    /** 0..11 C..B major, 12..23 C..B minor, or -1 when there is no clear key. */
    int key() const;

private:
    double sampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoKeyDetector)
};
} // namespace ovrinplayer
