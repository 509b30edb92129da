#pragma once

#include "dsp/RealFft.h"

#include <juce_core/juce_core.h>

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

    /** The analysis geometry chosen by prepare, for checks from outside. */
    int getDecimation() const noexcept { return decimation; }
    int getChromaLowBin() const noexcept { return chromaLowBin; }
    int getChromaHighBin() const noexcept { return chromaHighBin; }

    /** What the estimates are made from: one onset strength per 128 decimated samples, and the
        pitch-class profile (bin 0 is C, 10 bins per semitone).
    */
    const std::vector<float>& getOnsetEnvelope() const noexcept { return envelope; }
    const std::array<double, 120>& getChromaProfile() const noexcept { return chroma; }

private:
    // One section of the anti-alias filter: coefficients, its last two inputs and outputs.
    struct Biquad
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    static constexpr int ringSize = 8192;
    static constexpr int onsetSize = 512;
    static constexpr int onsetHop = 128;
    static constexpr int chromaSize = 8192;
    static constexpr int chromaHop = 4096;
    static constexpr int chromaBins = 120;

    static double filterStep (Biquad& section, double x) noexcept;
    void decimateInto (const float* samples, int numSamples) noexcept;
    void onsetFrame() noexcept;
    void chromaFrame() noexcept;

    double sampleRate = 0.0;
    double decimatedRate = 0.0;
    double chromaBinHz = 0.0;
    double chromaTopHz = 2033.4;
    int decimation = 1;
    int decimationPhase = 0;
    int chromaLowBin = 2;
    int chromaHighBin = 2;
    juce::int64 ringCount = 0;
    std::array<Biquad, 4> antiAlias;
    std::vector<float> ring;
    std::vector<float> magnitudes;
    std::vector<double> logMagnitudes;
    std::vector<float> onsetWindow;
    std::vector<float> chromaWindow;
    std::vector<float> bandPrevious;
    std::vector<float> bandLevel;
    std::vector<float> envelope;
    std::vector<int> bandEdges;
    std::vector<double> logCumulative;
    float onsetNorm = 0.0f;
    bool haveOnsetFrame = false;
    std::array<double, chromaBins> chroma {};
    double chromaTotal = 0.0;
    int chromaFrames = 0;
    RealFft onsetFft { 9 };
    RealFft chromaFft { 13 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoKeyDetector)
};
} // namespace ovrinplayer
