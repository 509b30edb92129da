#pragma once

#include "Screen.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovrinplayer
{
class Player;
struct ScreenPalette;
struct Track;

/** The long display: a time ruler, the current track's waveform coloured by what has played, the
    playhead and a hover readout. A left-button drag seeks; a right click asks for the skin menu.
*/
class DialScreen : public Screen
{
public:
    DialScreen (juce::Rectangle<int> frame, Player& player);

    void drawScreen (juce::Graphics& g, float width, float height) override;

    /** The time under frame x: the usable width runs from 24 to the frame width - 24, clamped. */
    double secondsAt (float x) const;

    /** The ruler's major tick spacing in seconds and divisions between major ticks for a track
        length and a usable width: the first with major ticks at least 90 px apart.
    */
    struct Ruler
    {
        double major = 0.0;
        int divisions = 1;
    };
    static Ruler rulerFor (double lengthSeconds, double usableWidth);

    /** Repaints what moves while a track plays, the playhead and the bars it passed since the last
        call; all of it when the track or its length changed.
    */
    void repaintPlayhead();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Set by the faceplate: opens the skin menu at the event (converted to faceplate coordinates). */
    std::function<void (const juce::MouseEvent&)> onRightClick;

    bool isDragging() const noexcept { return dragging; }
    double getDragSeconds() const noexcept { return dragSeconds; }
    float getHoverX() const noexcept { return hoverX; }

private:
    /** The track length the screens show: the engine's for the loaded track, else the track's own. */
    double trackLength() const;
    /** The engine holds the newest load of the current track and knows its length. */
    bool canSeek() const;
    void drawBackground (juce::Graphics& g, const ScreenPalette& palette, float width, float height);
    void drawRuler (juce::Graphics& g, const ScreenPalette& palette, double length, float usableWidth);
    void drawWaveform (juce::Graphics& g, const ScreenPalette& palette, const std::vector<float>& points, double fraction, float usableWidth);

    Player& player;
    std::weak_ptr<Track> dragTrack;
    bool dragging = false;
    double dragSeconds = 0.0;
    float hoverX = -1.0f;

    juce::Font rulerFont, hoverFont, messageFont;
    Layer unplayedLayer, playedLayer;
    const Track* playheadTrack = nullptr;
    double playheadLength = -1.0;
    float playheadX = -1.0f;
    std::vector<float> barHeights;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialScreen)
};
} // namespace ovrinplayer
