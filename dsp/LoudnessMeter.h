#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

#ifndef OVRIN_METER_SSE2
    #if defined(__SSE2__) || defined(_M_X64)
        #define OVRIN_METER_SSE2 1
    #else
        #define OVRIN_METER_SSE2 0
    #endif
#endif

#if OVRIN_METER_SSE2
    #include <emmintrin.h>
#endif

namespace ovrinplayer
{
/** Loudness of a stereo signal after ITU-R BS.1770 / EBU R128: the gated integrated loudness of
    everything fed since the last reset, the short-term (3 s) loudness and an unweighted 3 s RMS level.

    One thread calls prepare, reset, process, setLiveIntegrated and updateIntegrated; process never
    allocates, locks or frees, so it may run in the audio callback. Any thread may set resetRequested
    and read the outputs. The outputs are lock-free 32-bit atomics written with relaxed order, so they
    read like the plain floats they are.
*/
class LoudnessMeter
{
public:
    LoudnessMeter();

    /** Sets the sample rate (a rate not above 1000, not finite or too large for a sub-block to count in
        an int is taken as 48000), computes the filters and resets. The first call allocates; later ones
        do not, so the audio device's start-up notification may call it.
    */
    void prepare (double newSampleRate);

    /** Clears all state and sets every output to -100. Keeps the coefficients, the histogram's storage
        and the live setting.
    */
    void reset() noexcept;

    /** Feeds samples; a null right pointer measures the left signal in both channels. Real-time safe. */
    void process (const float* left, const float* right, int numSamples) noexcept;

    /** Whether integrated follows every 100 ms sub-block, as it does by default. Off, it stays as it
        is until updateIntegrated, which saves walking the histogram per sub-block where the value is
        only wanted at the end; on again, it catches up at once.
    */
    void setLiveIntegrated (bool shouldBeLive) noexcept;

    /** Brings integrated up to date with everything fed so far: the value a live meter shows. */
    void updateIntegrated() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Set by any thread: the next process call resets everything first. */
    std::atomic<bool> resetRequested { false };

    /** LUFS of the newest 400 ms block; -100 when unknown. */
    std::atomic<float> momentary { -100.0f };
    /** LUFS over the last 3 s; -100 when unknown. */
    std::atomic<float> shortTerm { -100.0f };
    /** Gated LUFS since the last reset; -100 when unknown. */
    std::atomic<float> integrated { -100.0f };
    /** Unweighted RMS over the last 3 s in dBFS; -100 when unknown. */
    std::atomic<float> rmsDb { -100.0f };

    static constexpr float none = -100.0f;
    static constexpr int ringSize = 30;
    static constexpr int histogramBins = 9000;

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // Direct form I: each filter keeps its last inputs and outputs. The high pass's input is the
    // shelf's output, so the shelf's output history serves as both.
    struct Channel
    {
        double x1 = 0.0, x2 = 0.0;          // the shelf's last inputs
        double y1 = 0.0, y2 = 0.0;          // the shelf's last outputs
        double w1 = 0.0, w2 = 0.0;          // the high pass's last outputs
        double weighted = 0.0, plain = 0.0; // sums of squares over the sub-block so far
    };

    void processEach (const float* left, const float* right, int n) noexcept;
#if OVRIN_METER_SSE2
    void processBoth (const float* left, const float* right, int n) noexcept;
#endif
    void closeSubBlock() noexcept;

    double sampleRate = 48000.0;
    int blockSize = 4800;
    Biquad shelf;
    double highPassA1 = 0.0, highPassA2 = 0.0; // its zeros are a double one at z = 1
    std::array<Channel, 2> channels;
    std::array<double, ringSize> weightedRing {};
    std::array<double, ringSize> plainRing {};
    int filled = 0;
    int ringIndex = 0;
    int sampleCount = 0;
    std::vector<juce::int32> momentaryHistogram;
    double momentaryPowerSum = 0.0;
    juce::int32 momentaryCount = 0;
    int highestBin = 0; // the loudest bin counted so far
    bool liveIntegrated = true;
    bool integratedStale = false; // blocks were counted since integrated was last worked out

    // The power at each bin's centre, so that gating needs no pow() per bin and block.
    std::vector<double> binPower;

    static_assert (std::atomic<float>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
};
} // namespace ovrinplayer
