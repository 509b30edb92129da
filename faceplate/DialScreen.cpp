/*
 * Draws a track's timeline and turns mouse positions on it into times. The mouse handlers keep
 * hoverX and the drag state in frame coordinates, and the engine is asked to seek when the button
 * is released, not while it moves. secondsAt maps x to time, and the drawing code maps time back
 * to x with the same margin, so the two must change together. drawScreen shows two cached still
 * pictures and lays the playhead and the hover box over them. Between full paints, repaintPlayhead
 * marks just the strip the playhead crossed.
 */
#include "DialScreen.h"

#include "ShownLength.h"
#include "Skins.h"

#include "ScreenPalette.h"

#include "look/DrawingKit.h"
#include "player/Player.h"

#include <array>
#include <cmath>

namespace ovrinplayer
{
namespace
{
    // Major ticks carry a label and minor ticks do not: { 15.0, 3 } gives a label every 15 seconds
    // and a tick every 5.
    struct RulerStep
    {
        double major;
        int divisions;
    };

    // Must stay in ascending order, because rulerFor takes the first entry that is wide enough.
    // The last entry is also the one it doubles for very long tracks.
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

    // In seconds, which is 10000 hours. It bounds the ruler's numbers and the rounded milliseconds
    // in drawScreen's key.
    constexpr double longestTrack = 36000000.0;
    constexpr float margin = 24.0f;
    // As wide as the 90 px text box that drawRuler centres on each major tick, so neighbouring
    // labels do not overlap.
    constexpr float minMajorSpacing = 90.0f;

    double clampLength (double seconds)
    {
        // The finite test comes first because jlimit would let NaN through. An infinite length
        // becomes 0, not longestTrack.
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
    return clampLength (shownTrackLength (player));
}

double DialScreen::secondsAt (float x) const
{
    // x is in frame coordinates, so the frame's width is used and not the component's. With a
    // frame of 1200 the usable width is 1152, and x = 600 gives (600 - 24) / 1152 = 0.5, or 150 s
    // of a 300 s track.
    const auto usable = (double) frame.getWidth() - 2.0 * margin;

    if (usable <= 0.0 || ! std::isfinite (x))
        return 0.0;

    return trackLength() * juce::jlimit (0.0, 1.0, ((double) x - margin) / usable);
}

DialScreen::Ruler DialScreen::rulerFor (double lengthSeconds, double usableWidth)
{
    // Written as negated comparisons so that NaN is rejected too. The result is then a major step
    // of 0, which callers must not step through.
    if (! (lengthSeconds > 0.0) || ! (usableWidth > 0.0))
        return {};

    lengthSeconds = clampLength (lengthSeconds);

    // For 240 s over 1152 px, 10 s gives 48 px and 15 s gives 72 px, both too narrow; 30 s gives
    // 144 px and is returned with its 6 divisions.
    for (const auto& step : rulerSteps)
        if (usableWidth * step.major / lengthSeconds >= minMajorSpacing)
            return { step.major, step.divisions };

    auto step = rulerSteps.back();

    // For 100000 s over 1152 px, 3600 gives about 41 px and 7200 about 83 px, so the step ends at
    // 14400 with about 166 px. The divisions stay at 6.
    while (usableWidth * step.major / lengthSeconds < minMajorSpacing)
        step.major *= 2.0;

    return { step.major, step.divisions };
}

//==============================================================================
void DialScreen::repaintPlayhead()
{
    // Works out x the way drawScreen does and compares it with the values kept from the last call.
    // During a drag the playhead follows the mouse, not the player.
    const auto track = player.currentTrack();
    const auto length = track != nullptr ? juce::jlimit (0.0, 36000000.0, trackLength()) : 0.0;
    const auto position = dragging ? dragSeconds : player.position();
    const auto fraction = length > 0.0 && std::isfinite (position) ? juce::jlimit (0.0, 1.0, position / length) : 0.0;
    const auto usable = (float) frame.getWidth() - 2.0f * margin;
    const auto x = (float) fraction * usable + margin;

    // The remembered track is a plain pointer that is compared and never dereferenced, so it may
    // outlive its track. A negative playheadX marks the first call.
    if (track.get() != playheadTrack || length != playheadLength || playheadX < 0.0f || length <= 0.0)
    {
        repaint();
    }
    else if (x != playheadX)
    {
        // The playhead's glow and the boundary of the played bars lie within a few pixels of it.
        const auto from = juce::jmin (x, playheadX) - 6.0f, to = juce::jmax (x, playheadX) + 6.0f;
        // Frame x is turned into component x by taking off 4. A move from 100 to 101 covers frame
        // x 94 to 107, so component x 90 to 103 is repainted, rounded outwards to whole pixels.
        repaint (juce::Rectangle<float> (from - 4.0f, 0.0f, to - from, (float) getHeight()).getSmallestIntegerContainer());
    }

    playheadTrack = track.get();
    playheadLength = length;
    playheadX = x;
}

void DialScreen::mouseMove (const juce::MouseEvent& e)
{
    // The component sits 4 px inside its frame, so adding 4 gives the frame coordinate that
    // secondsAt and drawScreen expect.
    hoverX = e.position.x + 4.0f;
    repaint();
}

void DialScreen::mouseExit (const juce::MouseEvent&)
{
    // Any negative value means that no hover line is drawn.
    hoverX = -1.0f;
    repaint();
}

bool DialScreen::canSeek() const
{
    // Asked at the press and again at the release, because a new load can begin during the drag.
    const auto& engine = player.getEngine();
    return player.currentTrack() != nullptr
           && engine.getCurrentToken() == engine.getLatestToken()
           && engine.getLengthSeconds() > 0.0;
}

void DialScreen::mouseDown (const juce::MouseEvent& e)
{
    // Tested before the left button, since a popup click can also be a left click, as with
    // Ctrl-click on macOS.
    if (e.mods.isPopupMenu())
    {
        if (onRightClick != nullptr)
            onRightClick (e);

        return;
    }

    // A refused press leaves dragging false, so the moves that follow just update the hover
    // position.
    if (! e.mods.isLeftButtonDown() || ! canSeek())
        return;

    dragging = true;
    // Held weakly, so a drag does not keep a track alive after the player has dropped it.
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
    // A release outside the component ends the hover as well, as the mouse is no longer over the
    // display.
    hoverX = getLocalBounds().toFloat().contains (e.position) ? e.position.x + 4.0f : -1.0f;

    if (dragging)
    {
        // Locking keeps the track alive for the rest of this block, including the onChange call.
        const auto track = dragTrack.lock();

        // Only a target measured on the track that still plays, once its load has finished.
        if (track != nullptr && track == player.currentTrack() && canSeek())
        {
            // The target is the one set by the last press or drag event; the release position
            // itself is not measured.
            player.getEngine().seek (dragSeconds);

            // Followers of the player hear of the jump, paused too.
            if (player.onChange != nullptr)
                player.onChange();
        }
    }

    // Reset whether or not the seek was made, and after onChange, so code run from there still
    // sees the drag.
    dragging = false;
    dragTrack.reset();
    repaint();
}

//==============================================================================
void DialScreen::drawScreen (juce::Graphics& g, float w, float h)
{
    const auto& palette = screenPalette();
    const auto usable = w - 2.0f * margin;

    const auto track = player.currentTrack();

    // The dragged time was measured against another track's length, so a track change drops the
    // drag at the next paint.
    if (dragging && dragTrack.lock() != track)
    {
        dragging = false;
        dragTrack.reset();
    }

    const auto length = track != nullptr ? trackLength() : 0.0;
    const auto position = dragging ? dragSeconds : player.position();
    // Not clamped here; the two places below that use it limit the result themselves.
    const auto fraction = length > 0.0 && std::isfinite (position) ? position / length : 0.0;
    const bool hasWaveform = track != nullptr && track->analysed && ! track->waveform.empty();

    // The background, ruler and waveform change only with the track, its analysis and the palette:
    // they are kept as two pictures, every bar unplayed and every bar played, and a paint shows the
    // played one up to the last played bar.
    // Mixed in unsigned arithmetic, which wraps where signed arithmetic would overflow.
    auto mix = (juce::uint64) screenPaletteGeneration();
    // Whatever drawStill depends on has to feed this number, or the old picture could stay on
    // screen. The waveform's address is mixed in because it can change while the track stays the
    // same.
    mix = mix * 1000003u + (juce::uint64) (juce::pointer_sized_uint) track.get();
    mix = mix * 1000003u + (juce::uint64) (juce::pointer_sized_uint) (track != nullptr ? track->waveform.data() : nullptr);
    // Multiplying the size by 4 leaves the two low bits free for the flags: 1000 points of an
    // analysed, readable track give 4001.
    mix = mix * 1000003u + (track != nullptr ? (juce::uint64) track->waveform.size() * 4u + (track->analysed ? 1u : 0u) + (track->unreadable ? 2u : 0u) : ~(juce::uint64) 0);
    mix = mix * 1000003u + (juce::uint64) std::llround (juce::jlimit (0.0, 36000000.0, length) * 1000.0);
    const auto key = (juce::int64) mix;

    const auto drawStill = [&] (juce::Graphics& lg, bool played) {
        drawBackground (lg, palette, w, h);

        if (length > 0.0)
            drawRuler (lg, palette, length, usable);

        if (hasWaveform)
        {
            // drawWaveform counts bar i as played when the fraction exceeds i / bars, which is
            // below 1. So 2.0 marks every bar and 0.0 marks none.
            drawWaveform (lg, palette, track->waveform, played ? 2.0 : 0.0, usable);
        }
        else
        {
            lg.setColour (palette.waveUnplayed);
            lg.fillRect (margin, 61.5f, usable, 1.0f);

            if (track != nullptr && ! track->unreadable)
            {
                lg.setColour (palette.dimText);
                lg.setFont (messageFont);
                lg.drawText ("READING THE WAVEFORM...", juce::Rectangle<float> (margin, 70.0f, usable, 16.0f), juce::Justification::centred, false);
            }
        }
    };

    const juce::Rectangle<int> whole (0, 0, frame.getWidth(), frame.getHeight());
    drawLayer (g, unplayedLayer, key, whole, [&] (juce::Graphics& lg) { drawStill (lg, false); });

    if (hasWaveform)
    {
        // One bar per 4 px, which must match the count in drawWaveform or the clip edge would
        // drift from the bars. 1152 px give 288 bars.
        const auto bars = (int) (usable * 0.25f);
        // Rounded up, so a bar turns as soon as the playhead enters its slot: a fraction of 0.501
        // of 288 bars is 144.3 and gives 145.
        const auto played = juce::jlimit (0, bars, (int) std::ceil (fraction * bars));

        if (played > 0)
        {
            // Between the last played bar's glow and the next bar's.
            juce::Graphics::ScopedSaveState state (g);
            // With 10 bars played the edge is 24 + 40 - 0.8 = 63.2, which rounds to 63. That is
            // where the glow of the next bar, whose core starts at 64, begins.
            g.reduceClipRegion (juce::Rectangle<float> (0.0f, 0.0f, margin + 4.0f * (float) played - 0.8f, h).toNearestInt());
            drawLayer (g, playedLayer, key, whole, [&] (juce::Graphics& lg) { drawStill (lg, true); });
        }
    }

    if (length <= 0.0)
        return;

    const auto x = (float) juce::jlimit (0.0, 1.0, fraction) * usable + margin;
    g.setColour (palette.playhead.withAlpha (0.3f));
    g.fillRect (x - 3.5f, 31.0f, 7.0f, h - 34.0f);
    g.setColour (palette.playhead);
    g.fillRect (x - 1.5f, 31.0f, 3.0f, h - 34.0f);

    // Hidden during a drag, when the playhead itself is under the mouse.
    if (hoverX >= 0.0f && ! dragging)
    {
        g.setColour (palette.brightText.withAlpha (0.35f));
        g.fillRect (hoverX - 0.5f, 31.0f, 1.0f, h - 34.0f);

        // The box normally spans hoverX + 4 to hoverX + 50. Within 80 px of the right edge it
        // moves to the left side, hoverX - 50 to hoverX - 4, so it stays inside the frame.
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
    juce::ColourGradient gradient (palette.dialEdge, 0.0f, 0.0f, palette.dialEdge, 0.0f, h, false);
    gradient.addColour (0.55, palette.dialMiddle);
    g.setGradientFill (gradient);
    g.fillRect (0.0f, 0.0f, w, h);
}

void DialScreen::drawRuler (juce::Graphics& g, const ScreenPalette& palette, double length, float usable)
{
    // length and usable must both be above 0; with a step of 0 the loop below would not end.
    const auto ruler = rulerFor (length, usable);
    const auto minorStep = ruler.major / ruler.divisions;

    g.setFont (rulerFont);

    for (int k = 0;; ++k)
    {
        // Multiplied from k instead of added up, so rounding errors do not grow along the ruler. A
        // tick exactly at the track's end is still drawn.
        const auto t = k * minorStep;

        if (t > length)
            break;

        const auto x = (float) (t / length) * usable + margin;

        // With 30 s and 6 divisions there is a tick every 5 s, and k = 0, 6, 12 get the long tick
        // and label.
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

    // Starts just above 0, so a silent or empty waveform does not lead to a division by zero.
    float top = 0.000001f;

    for (auto v : points)
        if (v > top)
            top = v;

    barHeights.resize ((size_t) bars);
    int played = 0;

    for (int i = 0; i < bars; ++i)
    {
        // The product is taken in 64 bits so that it cannot overflow int. With 1000 points and 288
        // bars, bar 0 covers points 0 to 2 and bar 1 covers 3 to 5.
        const auto from = (int) ((juce::int64) i * n / bars);
        // Gives each bar at least one point when there are fewer points than bars; neighbouring
        // bars then share a point.
        const auto to = std::max (from + 1, (int) ((juce::int64) (i + 1) * n / bars));
        float v = 0.0f;

        // Takes the highest point, not the average, so a short peak stays visible.
        for (int j = from; j < std::min (to, n); ++j)
            if (points[(size_t) j] > v)
                v = points[(size_t) j];

        // This is half the bar's height, drawn both up and down from y 62. The loudest bar reaches
        // 27 px each way, and a silent one keeps 0.8 px so that the row has no gaps.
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
