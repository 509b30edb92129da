/*
 * Turns the engine's newest output into 31 columns of lit segments. Each tick, advance transforms
 * the latest samples, sums the bins into bands and moves levels, peaks and holds. It asks for no
 * repaint itself: repaintChanged has to follow, comparing the segments now due with those it last
 * recorded. drawScreen reads the same level arrays and lights segments over a kept layer of unlit
 * columns and labels. makeLabels, repaintChanged and drawScreen each work out the column geometry,
 * so a change to it must be made in all three.
 */
#include "SpectrumScreen.h"

#include "ScreenPalette.h"
#include "Skins.h"

#include "engine/Engine.h"
#include "look/Fonts.h"

#include <algorithm>
#include <cmath>

namespace ovrinplayer
{
namespace
{
    // The floor lies 10 dB below the -60 dB where the lowest segment starts, so a band at rest
    // lights nothing.
    constexpr float floorDb = -70.0f;
    constexpr float fallPerSecond = 36.0f;
    constexpr float peakFallPerSecond = 14.0f;
    constexpr float peakHoldSeconds = 1.0f;
    constexpr int maxOrder = 16;
    constexpr int maxPoints = 1 << maxOrder;

    const char* const bandLabels[] = { "20", "25", "32", "40", "50", "63", "80", "100", "125", "160", "200", "250", "315", "400", "500", "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k", "10k", "12.5k", "16k", "20k" };

    static_assert (std::size (bandLabels) == SpectrumScreen::numBands);
    static_assert (Engine::scopeSize >= maxPoints, "the newest N samples must fit in the scope");

    float finiteOr (float value, float fallback)
    {
        return std::isfinite (value) ? value : fallback;
    }
} // namespace

SpectrumScreen::SpectrumScreen (juce::Rectangle<int> f, Engine& e)
    : Screen (f)
    , engine (e)
{
    // The class gives these arrays no initial values, and a paint may come before the first
    // advance.
    bandLevels.fill (floorDb);
    bandPeaks.fill (floorDb);
    bandHolds.fill (0.0f);

    window.reserve ((size_t) maxPoints);

    setInterceptsMouseClicks (false, false);
}

double SpectrumScreen::bandCentre (int band)
{
    // Three bands make an octave and band 17 is exactly 1 kHz, so band 20 is 2 kHz and band 0 is
    // 19.7 Hz, labelled 20.
    return 1000.0 * std::pow (2.0, (band - 17) / 3.0);
}

double SpectrumScreen::bandLow (int band)
{
    return bandCentre (band) * std::pow (2.0, -1.0 / 6.0);
}

double SpectrumScreen::bandHigh (int band)
{
    return bandCentre (band) * std::pow (2.0, 1.0 / 6.0);
}

int SpectrumScreen::orderFor (double sampleRate)
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 13;

    // The transform grows with the rate, which keeps a bin 5.86 Hz wide at 48, 96 and 192 kHz. At
    // 88.2 kHz, log2 (1.84) = 0.88 rounds to 1 and gives 14; rates below 48 kHz count as a ratio
    // of 1.
    return std::min (13 + juce::roundToInt (std::log2 (std::max (sampleRate / 48000.0, 1.0))), maxOrder);
}

bool SpectrumScreen::isSettled() const noexcept
{
    for (int j = 0; j < numBands; ++j)
        if (bandLevels[(size_t) j] > -60.0f || bandPeaks[(size_t) j] > -60.0f)
            return false;

    return true;
}

void SpectrumScreen::advance (float dt)
{
    // A bad time step counts as none: levels may still rise, but nothing falls and no hold runs
    // down.
    if (! std::isfinite (dt) || dt < 0.0f)
        dt = 0.0f;

    auto rate = engine.getDeviceSampleRate();

    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;

    const auto order = orderFor (rate);

    // Going from 44.1 to 48 kHz keeps order 13, and with it the transform and window; only the bin
    // shares further down are then rebuilt.
    if (fft == nullptr || fftOrder != order)
    {
        fft = std::make_unique<RealFft> (order);
        fftOrder = order;

        const auto n = 1 << order;
        window.resize ((size_t) n);
        windowPower = 0.0;

        for (int i = 0; i < n; ++i)
        {
            // A Hann window, periodic because it divides by n rather than n - 1.
            const auto w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);
            window[(size_t) i] = (float) w;
            windowPower += w * w;
        }
    }

    const auto n = 1 << fftOrder;
    const auto half = n / 2;
    const auto binWidth = rate / n;
    const auto nyquist = rate / 2.0;
    // Read once, so that both channels are analysed over the same stretch.
    const auto write = engine.getScopeWrite();

    if (sharesRate != rate || sharesOrder != fftOrder)
    {
        binShares.clear();

        for (int j = 0; j < numBands; ++j)
        {
            // A band reaching past Nyquist is cut there. One that starts above it has no positive
            // overlap, gets no shares and reads as the floor.
            const auto hi = std::min (nyquist, bandHigh (j));
            const auto lo = bandLow (j);
            // DC and the Nyquist bin are left out. The range may take in a bin too many at its
            // ends, which the overlap test drops.
            const auto top = std::min ((int) (hi / binWidth) + 1, half - 1);
            const auto first = std::max (1, (int) (lo / binWidth));

            for (int k = first; k <= top; ++k)
            {
                // Bin k reaches half a bin width to either side of its centre. At 48 kHz the
                // lowest band runs from 17.54 to 22.10 Hz: bin 2 misses it, bin 3 shares 2.97 Hz
                // and bin 4 shares 1.59 Hz.
                const auto overlap = std::min ((k + 0.5) * binWidth, hi) - std::max ((k - 0.5) * binWidth, lo);

                if (overlap > 0.0)
                    binShares.push_back ({ j, k, overlap });
            }
        }

        sharesRate = rate;
        sharesOrder = fftOrder;
    }

    bandSums.fill (0.0);

    for (int side = 0; side < 2; ++side)
    {
        // The write index wraps at 2^32, a multiple of the scope's length, so the unsigned
        // difference, taken modulo that length, finds every sample in its place.
        auto* input = fft->getInput();

        for (int k = 0; k < n; ++k)
            input[k] = engine.getScopeSample (side, write + (juce::uint32) k - (juce::uint32) n) * window[(size_t) k];

        // The bins' squared magnitudes are what counts: taken from the complex result, they need
        // no square root per bin.
        fft->perform();
        // Both channels go through the same transform object, so this result must be summed before
        // the next pass.
        const auto* bins = fft->getOutput();

        // Each bin counts by the share of its width that lies inside the band.
        for (const auto& share : binShares)
        {
            const auto re = (double) bins[2 * share.bin], im = (double) bins[2 * share.bin + 1];
            // Powers are added, and the 0.5 averages the channels: a sound on one side only reads
            // 3 dB lower than the same sound on both.
            bandSums[(size_t) share.band] += 0.5 * (re * re + im * im) * share.overlap / binWidth;
        }
    }

    // For an unscaled transform this turns the bin sums into the signal's mean square: the
    // division removes the transform's length and the window's power, and the 2 stands for the
    // mirrored negative frequencies. A full-scale sine comes to 0.5, about -3 dB.
    const auto scale = 2.0 / ((double) n * windowPower);

    for (size_t j = 0; j < (size_t) numBands; ++j)
    {
        // The 1e-20 keeps an empty band away from log10 (0); its -200 dB is then lifted to -70. A
        // NaN passes through jlimit, because its comparisons are false, and is caught by finiteOr.
        const auto reading = (float) juce::jlimit (-70.0, 0.0, 10.0 * std::log10 (bandSums[j] * scale + 1e-20));
        const auto t = finiteOr (reading, floorDb);
        const auto c = finiteOr (bandLevels[j], floorDb);

        // Falls at its own pace but never below what is playing now, so a steady tone stands still.
        const auto level = t > c ? t : std::max ({ c - fallPerSecond * dt, t, floorDb });
        // With dt = 0.05 the fall is 1.8 dB: from -20, a reading of -40 gives -21.8, while a
        // reading of -21 gives -21.
        bandLevels[j] = level;

        auto& peak = bandPeaks[j];
        auto& hold = bandHolds[j];
        peak = finiteOr (peak, floorDb);
        hold = finiteOr (hold, 0.0f);

        // Equality counts too, so a steady tone keeps renewing its hold. Otherwise the hold runs
        // below zero and the peak sinks until the level meets it again.
        if (peak <= level)
        {
            peak = level;
            hold = peakHoldSeconds;
        }
        else
        {
            hold -= dt;

            if (hold < 0.0f)
                peak = std::max (peak - peakFallPerSecond * dt, floorDb);
        }
    }
}

void SpectrumScreen::makeLabels()
{
    labelFont = ovrin::screenFont (9.5f, false);
    const auto pitch = ((float) frame.getWidth() - 28.0f) / (float) numBands;
    const auto segmentWidth = pitch - 8.0f;

    for (int i = 0; i < numBands; ++i)
    {
        // Reaching 6 px past the segments on both sides keeps the label centred on its column.
        const juce::Rectangle<float> area (18.0f + (float) i * pitch - 6.0f, 128.0f, segmentWidth + 12.0f, 14.0f);
        auto& label = labels[(size_t) i];
        label.clear();
        label.addCurtailedLineOfText (labelFont, bandLabels[i], 0.0f, 0.0f, area.getWidth(), true);
        label.justifyGlyphs (0, label.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::centred);
    }

    labelsMade = true;
}

void SpectrumScreen::readLedMap (const juce::Image& map)
{
    // Holding the image keeps its pixel data alive, so a later map cannot appear at the same
    // address and pass drawScreen's pointer comparison as unchanged.
    cachedLedMap = map;

    for (int i = 0; i < numBands; ++i)
    {
        for (int row = 0; row < numSegments; ++row)
        {
            const bool inside = map.isValid() && i < map.getWidth() && row < map.getHeight();
            ledColours[(size_t) (i * numSegments + row)] = inside ? map.getPixelAt (i, row) : juce::Colours::transparentBlack;
        }
    }
}

void SpectrumScreen::segmentsOf (int band, int& lit, int& held) const noexcept
{
    // Each segment spans 2.25 dB, from -60 to -6 dB. lit is a count and held an index: -33 dB
    // gives 27 / 54 * 24 = 12 for both, so segments 0 to 11 are lit and a peak at the same level
    // shows as segment 12, just above them.
    lit = juce::jlimit (0, numSegments, (int) std::floor ((bandLevels[(size_t) band] + 60.0f) / 54.0f * (float) numSegments));
    held = juce::jlimit (-1, numSegments - 1, (int) std::floor ((bandPeaks[(size_t) band] + 60.0f) / 54.0f * (float) numSegments));
}

void SpectrumScreen::repaintChanged()
{
    const auto pitch = ((float) frame.getWidth() - 28.0f) / (float) numBands;
    const auto segmentWidth = pitch - 8.0f;

    // Each run of neighbouring changed columns is repainted from its lowest changed segment to
    // its highest: the steady lower segments of loud music and the columns that stand still
    // between the runs are left as they are.
    int runFirst = -1, runLowest = numSegments, runHighest = -1;

    // With segments 5 to 7 changed, top is 77.1 and bottom 92.5; the extra pixel and the rounding
    // outwards make that 76 to 94.
    const auto repaintRun = [&] (int last) {
        // A segment's glow reaches 4.7 px above its top line and 1.5 px below; in the component's
        // own coordinates, 4 px inside the frame.
        const auto top = 118.0f - 4.6f * (float) runHighest - 4.7f - 4.0f, bottom = 118.0f - 4.6f * (float) runLowest + 1.5f - 4.0f;
        const auto left = 18.0f + (float) runFirst * pitch - 4.0f - 2.5f;
        const auto right = 18.0f + (float) last * pitch - 4.0f + segmentWidth + 2.5f;
        repaint (juce::Rectangle<float> (left, top - 1.0f, right - left, bottom - top + 2.0f).getSmallestIntegerContainer());
        runFirst = -1;
        runLowest = numSegments;
        runHighest = -1;
    };

    for (int i = 0; i < numBands; ++i)
    {
        int lit = 0, held = -1;
        segmentsOf (i, lit, held);

        const auto wasLit = shownLit[(size_t) i], wasHeld = shownHeld[(size_t) i];
        int lowest = numSegments, highest = -1;

        for (int j = 0; j < numSegments; ++j)
        {
            // This has to stay the same test as in drawScreen, or segments that changed would be
            // left unpainted.
            const auto on = j < lit || (j == held && held >= lit);
            const auto wasOn = j < wasLit || (j == wasHeld && wasHeld >= wasLit);

            // Until the first call has recorded a state, every segment counts as changed, which
            // makes all columns one run.
            if (! shownKnown || on != wasOn)
            {
                lowest = std::min (lowest, j);
                highest = std::max (highest, j);
            }
        }

        if (highest >= 0)
        {
            runFirst = runFirst < 0 ? i : runFirst;
            runLowest = std::min (runLowest, lowest);
            runHighest = std::max (runHighest, highest);
        }
        else if (runFirst >= 0)
        {
            // An unchanged column closes the run before it; a run reaching the last column is
            // closed after the loop.
            repaintRun (i - 1);
        }

        shownLit[(size_t) i] = lit;
        shownHeld[(size_t) i] = held;
    }

    if (runFirst >= 0)
        repaintRun (numBands - 1);

    shownKnown = true;
}

void SpectrumScreen::drawScreen (juce::Graphics& g, float width, float)
{
    const auto& palette = screenPalette();

    // Labels and LED colours must be ready before drawLayer, whose callback draws with both.
    if (! labelsMade)
        makeLabels();

    if (palette.ledMap.getPixelData() != cachedLedMap.getPixelData())
        readLedMap (palette.ledMap);

    const bool mapped = cachedLedMap.isValid();

    const auto pitch = (width - 28.0f) / (float) numBands;
    const auto segmentWidth = pitch - 8.0f;

    const auto segmentColour = [&] (int band, int j, bool on) {
        // Segments count from the bottom but map rows from the top, so segment 0 reads row 23.
        // Without a map, the top two segments take the hot colour.
        if (mapped)
        {
            const auto ledColour = ledColours[(size_t) (band * numSegments + (numSegments - 1 - j))];
            return on ? ledColour : ledColour.withMultipliedBrightness (0.26f);
        }

        return on ? (j < numSegments - 2 ? palette.screenAccent : palette.hot) : palette.segmentOff;
    };

    // Everything unlit changes only with the palette; a paint copies it and lights segments over it.
    drawLayer (g, unlit, screenPaletteGeneration(), { 0, 0, frame.getWidth(), frame.getHeight() }, [&] (juce::Graphics& lg) {
        lg.fillAll (palette.screenBack);

        for (int i = 0; i < numBands; ++i)
        {
            const auto x = 18.0f + (float) i * pitch;

            for (int j = 0; j < numSegments; ++j)
            {
                lg.setColour (segmentColour (i, j, false));
                lg.fillRect (juce::Rectangle<float> (x, 118.0f - 4.6f * (float) j - 3.2f, segmentWidth, 3.2f));
            }
        }

        // Drawn in the font they were laid out in, the glyph runs need no state change of their own.
        lg.setFont (labelFont);
        lg.setColour (palette.dimText);

        for (const auto& label : labels)
            label.draw (lg);
    });

    for (int i = 0; i < numBands; ++i)
    {
        const auto x = 18.0f + (float) i * pitch;
        int lit = 0, held = -1;
        segmentsOf (i, lit, held);

        for (int j = 0; j < numSegments; ++j)
        {
            if (! (j < lit || (j == held && held >= lit)))
                continue;

            const auto y = 118.0f - 4.6f * (float) j;
            const auto colour = segmentColour (i, j, true);

            // The glow goes down first and reaches 1.5 px past the segment on all four sides;
            // repaintChanged's margins rely on that size.
            g.setColour (colour.withMultipliedAlpha (0.22f));
            g.fillRect (juce::Rectangle<float> (x - 1.5f, y - 4.7f, segmentWidth + 3.0f, 6.2f));
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (x, y - 3.2f, segmentWidth, 3.2f));
        }
    }
}
} // namespace ovrinplayer
