#include "DialScreen.h"

#include "ScreenPalette.h"

#include "look/DrawingKit.h"
#include "player/Player.h"

#include <array>
#include <cmath>

namespace ovrinplayer
{
namespace
{
    struct RulerStep
    {
        double major;
        int divisions;
    };

    constexpr std::array<RulerStep, 10> rulerSteps { {
        { 10.0, 5 },
        { 15.0, 3 },
        { 30.0, 6 },
        { 60.0, 6 },
        { 120.0, 4 },
        { 300.0, 5 },
        { 600.0, 5 },
        { 900.0, 3 },
        { 1800.0, 6 },
        { 3600.0, 6 },
    } };

    constexpr double longestTrack = 36000000.0;
    constexpr float margin = 24.0f;
    constexpr float minMajorSpacing = 90.0f;

    double clampLength (double seconds)
    {
        return std::isfinite (seconds) ? juce::jlimit (0.0, longestTrack, seconds) : 0.0;
    }
} // namespace

DialScreen::DialScreen (juce::Rectangle<int> f, Player& p)
    : Screen (f)
    , player (p)
    , rulerFont (ovrin::screenFont (9.5f, false))
    , hoverFont (ovrin::screenFont (10.0f, false))
    , messageFont (ovrin::screenFont (11.0f, false))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

double DialScreen::trackLength() const
{
    const auto track = player.currentTrack();

    if (track == nullptr)
        return 0.0;

    const auto& engine = player.getEngine();
    const auto token = engine.currentToken.load();
    const auto engineLength = engine.lengthSeconds.load();

    if (token == player.getLoadToken() && token == engine.latestToken.load() && engineLength > 0.0)
        return clampLength (engineLength);

    return clampLength (track->seconds);
}

double DialScreen::secondsAt (float x) const
{
    const auto usable = (double) frame.getWidth() - 2.0 * margin;

    if (usable <= 0.0 || ! std::isfinite (x))
        return 0.0;

    return trackLength() * juce::jlimit (0.0, 1.0, ((double) x - margin) / usable);
}

DialScreen::Ruler DialScreen::rulerFor (double lengthSeconds, double usableWidth)
{
    if (! (lengthSeconds > 0.0) || ! (usableWidth > 0.0))
        return {};

    lengthSeconds = clampLength (lengthSeconds);

    for (const auto& step : rulerSteps)
        if (usableWidth * step.major / lengthSeconds >= minMajorSpacing)
            return { step.major, step.divisions };

    auto step = rulerSteps.back();

    while (usableWidth * step.major / lengthSeconds < minMajorSpacing)
        step.major *= 2.0;

    return { step.major, step.divisions };
}

//==============================================================================
void DialScreen::mouseMove (const juce::MouseEvent& e)
{
    hoverX = e.position.x + 4.0f;
    repaint();
}

void DialScreen::mouseExit (const juce::MouseEvent&)
{
    hoverX = -1.0f;
    repaint();
}

bool DialScreen::canSeek() const
{
    const auto& engine = player.getEngine();
    return player.currentTrack() != nullptr
           && engine.currentToken.load() == engine.latestToken.load()
           && engine.lengthSeconds.load() > 0.0;
}

void DialScreen::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onRightClick != nullptr)
            onRightClick (e);

        return;
    }

    if (! e.mods.isLeftButtonDown() || ! canSeek())
        return;

    dragging = true;
    dragTrack = player.currentTrack();
    dragSeconds = secondsAt (e.position.x + 4.0f);
    repaint();
}

void DialScreen::mouseDrag (const juce::MouseEvent& e)
{
    hoverX = e.position.x + 4.0f;

    if (dragging)
        dragSeconds = secondsAt (hoverX);

    repaint();
}

void DialScreen::mouseUp (const juce::MouseEvent& e)
{
    hoverX = getLocalBounds().toFloat().contains (e.position) ? e.position.x + 4.0f : -1.0f;

    if (dragging)
    {
        const auto track = dragTrack.lock();

        // Only a target measured on the track that still plays, once its load has finished.
        if (track != nullptr && track == player.currentTrack() && canSeek())
            player.getEngine().seek (dragSeconds);
    }

    dragging = false;
    dragTrack.reset();
    repaint();
}

//==============================================================================
void DialScreen::drawScreen (juce::Graphics& g, float w, float h)
{
    const auto& palette = screenPalette();
    const auto usable = w - 2.0f * margin;

    drawBackground (g, palette, w, h);

    const auto track = player.currentTrack();

    if (dragging && dragTrack.lock() != track)
    {
        dragging = false;
        dragTrack.reset();
    }

    const auto length = track != nullptr ? trackLength() : 0.0;

    if (length > 0.0)
        drawRuler (g, palette, length, usable);

    const auto position = dragging ? dragSeconds : player.position();
    const auto fraction = length > 0.0 && std::isfinite (position) ? position / length : 0.0;

    if (track != nullptr && track->analysed && ! track->waveform.empty())
    {
        drawWaveform (g, palette, track->waveform, fraction, usable);
    }
    else
    {
        g.setColour (palette.waveUnplayed);
        g.fillRect (margin, 61.5f, usable, 1.0f);

        if (track != nullptr && ! track->unreadable)
        {
            g.setColour (palette.dimText);
            g.setFont (messageFont);
            g.drawText ("READING THE WAVEFORM...", juce::Rectangle<float> (margin, 70.0f, usable, 16.0f), juce::Justification::centred, false);
        }
    }

    if (length <= 0.0)
        return;

    const auto x = (float) juce::jlimit (0.0, 1.0, fraction) * usable + margin;
    g.setColour (palette.playhead.withAlpha (0.3f));
    g.fillRect (x - 3.5f, 31.0f, 7.0f, h - 34.0f);
    g.setColour (palette.playhead);
    g.fillRect (x - 1.5f, 31.0f, 3.0f, h - 34.0f);

    if (hoverX >= 0.0f && ! dragging)
    {
        g.setColour (palette.brightText.withAlpha (0.35f));
        g.fillRect (hoverX - 0.5f, 31.0f, 1.0f, h - 34.0f);

        const auto flipped = hoverX > w - 80.0f;
        const auto boxX = flipped ? hoverX - 50.0f : hoverX + 4.0f;
        g.setColour (palette.screenBack.withAlpha (0.9f));
        g.fillRoundedRectangle (boxX, h - 21.0f, 46.0f, 15.0f, 2.0f);

        g.setColour (palette.brightText);
        g.setFont (hoverFont);
        g.drawText (ovrin::formatTime (secondsAt (hoverX)),
                    juce::Rectangle<float> (boxX + 3.0f, h - 21.0f, 40.0f, 15.0f),
                    (flipped ? juce::Justification::centredRight : juce::Justification::centredLeft),
                    false);
    }
}

void DialScreen::drawBackground (juce::Graphics& g, const ScreenPalette& palette, float w, float h)
{
    // The vertical gradient as solid rows, much cheaper to fill than a gradient. Each row is two
    // pixels tall and the next one covers its lower half, so at any scale a pixel on a seam mixes
    // the two neighbouring rows and nothing else.
    if (rowColours.empty() || gradientEdge != palette.dialEdge || gradientMiddle != palette.dialMiddle || gradientHeight != h)
    {
        gradientEdge = palette.dialEdge;
        gradientMiddle = palette.dialMiddle;
        gradientHeight = h;

        juce::ColourGradient gradient (gradientEdge, 0.0f, 0.0f, gradientEdge, 0.0f, h, false);
        gradient.addColour (0.55, gradientMiddle);

        rowColours.resize ((size_t) std::max (1, juce::roundToInt (std::ceil (h))));

        for (size_t y = 0; y < rowColours.size(); ++y)
            rowColours[y] = gradient.getColourAtPosition (((double) y + 0.5) / (double) h);
    }

    const auto rows = (int) rowColours.size();

    for (int y = 0; y < rows; ++y)
    {
        g.setColour (rowColours[(size_t) y]);
        g.fillRect (0.0f, (float) y, w, std::min (2.0f, h - (float) y));
    }
}

void DialScreen::drawRuler (juce::Graphics& g, const ScreenPalette& palette, double length, float usable)
{
    const auto ruler = rulerFor (length, usable);
    const auto minorStep = ruler.major / ruler.divisions;

    g.setFont (rulerFont);

    for (int k = 0;; ++k)
    {
        const auto t = k * minorStep;

        if (t > length)
            break;

        const auto x = (float) (t / length) * usable + margin;

        if (k % ruler.divisions != 0)
        {
            g.setColour (palette.dimText);
            g.fillRect (x - 0.5f, 6.0f, 1.0f, 4.0f);
        }
        else
        {
            g.setColour (palette.brightText);
            g.fillRect (x - 0.5f, 6.0f, 1.0f, 8.0f);
            g.drawText (ovrin::formatTime (t), juce::Rectangle<float> (x - 45.0f, 17.0f, 90.0f, 14.0f), juce::Justification::centred, false);
        }
    }
}

void DialScreen::drawWaveform (juce::Graphics& g, const ScreenPalette& palette, const std::vector<float>& points, double fraction, float usable)
{
    const auto bars = (int) (usable * 0.25f);
    const auto n = (int) points.size();

    if (bars <= 0)
        return;

    float top = 0.000001f;

    for (auto v : points)
        if (v > top)
            top = v;

    barHeights.resize ((size_t) bars);
    int played = 0;

    for (int i = 0; i < bars; ++i)
    {
        const auto from = (int) ((juce::int64) i * n / bars);
        const auto to = std::max (from + 1, (int) ((juce::int64) (i + 1) * n / bars));
        float v = 0.0f;

        for (int j = from; j < std::min (to, n); ++j)
            if (points[(size_t) j] > v)
                v = points[(size_t) j];

        barHeights[(size_t) i] = std::max (juce::jlimit (0.0f, 1.0f, v / top) * 27.0f, 0.8f);

        if (fraction > (double) i / bars)
            played = i + 1;
    }

    // The glow of one bar never reaches the core of the next, so all glows can go first, each
    // colour in one run.
    for (const auto glow : { true, false })
    {
        for (const auto isPlayed : { true, false })
        {
            const auto colour = isPlayed ? palette.wavePlayed : palette.waveUnplayed;
            g.setColour (glow ? colour.withAlpha (0.25f) : colour);

            for (int i = isPlayed ? 0 : played; i < (isPlayed ? played : bars); ++i)
            {
                const auto a = barHeights[(size_t) i];
                const auto x = margin + 4.0f * (float) i;

                if (glow)
                    g.fillRect (x - 1.0f, 62.0f - a - 1.0f, 4.4f, 2.0f * a + 2.0f);
                else
                    g.fillRect (x, 62.0f - a, 2.4f, 2.0f * a);
            }
        }
    }
}
} // namespace ovrinplayer
