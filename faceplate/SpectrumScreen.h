#pragma once

#include "Screen.h"

#include "dsp/RealFft.h"

#include <array>
#include <memory>
#include <vector>

namespace ovrinplayer
{
class Engine;

/** The 31-band third-octave analyser, 20 Hz to 20 kHz, as columns of 24 LED segments with falling
    peak-hold segments; analyses the engine's newest output samples once per faceplate tick.
*/
class SpectrumScreen : public Screen
{
public:
    static constexpr int numBands = 31;
    static constexpr int numSegments = 24;

    SpectrumScreen (juce::Rectangle<int> frame, Engine& engine);

    /** Analyses the newest samples and moves the levels, peaks and holds on by dt seconds. */
    void advance (float dt);

    void drawScreen (juce::Graphics& g, float width, float height) override;

    /** Band j's centre frequency, 1000 * 2^((j - 17) / 3) Hz, and its edges a sixth of an octave away. */
    static double bandCentre (int band);
    static double bandLow (int band);
    static double bandHigh (int band);
    /** The transform order for a device rate: 13 up to 48 kHz, one more per doubling, at most 16. */
    static int orderFor (double sampleRate);

    /** Repaints the columns whose lit or held segments changed since the last call. */
    void repaintChanged();

    /** All bands and peaks at or below -60 dB: nothing left to show moving. */
    bool isSettled() const noexcept;

    /** Displayed levels and peak-hold levels in dB (-70 when nothing), and the peaks' remaining hold. */
    std::array<float, numBands> bandLevels;
    std::array<float, numBands> bandPeaks;
    std::array<float, numBands> bandHolds;

private:
    /** The lit segments of a band, and its held one (-1 for none). */
    void segmentsOf (int band, int& lit, int& held) const noexcept;

    Engine& engine;
    Layer unlit;
    std::array<int, numBands> shownLit {}, shownHeld {};
    bool shownKnown = false;
    std::unique_ptr<RealFft> fft;
    int fftOrder = 0;
    std::vector<float> window;
    double windowPower = 0.0;

    /** A transform bin's share of a band: the part of its width that lies inside the band. */
    struct BinShare
    {
        int band, bin;
        double overlap;
    };

    // The shares depend on the rate and the transform's size only, so they are worked out when
    // either changes, in the order the bands' sums are added up.
    std::vector<BinShare> binShares;
    double sharesRate = 0.0;
    int sharesOrder = 0;

    // Worked out once per picture or on the first paint, so that painting makes nothing new.
    void makeLabels();
    void readLedMap (const juce::Image& map);

    std::array<double, numBands> bandSums {};
    juce::Image cachedLedMap;
    std::array<juce::Colour, (size_t) (numBands* numSegments)> ledColours {};
    std::array<juce::GlyphArrangement, numBands> labels;
    juce::Font labelFont;
    bool labelsMade = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumScreen)
};
} // namespace ovrinplayer
