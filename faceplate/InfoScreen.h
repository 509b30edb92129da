#pragma once

#include "Screen.h"

#include <array>

namespace ovrinplayer
{
class Player;

/** The large display: cover, title, time, length, one status line and the tempo, key and live
    loudness readouts of the current track.
*/
class InfoScreen : public Screen
{
public:
    InfoScreen (juce::Rectangle<int> frame, Player& player);

    void drawScreen (juce::Graphics& g, float width, float height) override;
    /** Repaints the two live loudness values (LUFS and RMS) and nothing else. */
    void repaintLiveLoudness();

    /** The text in upper case by the rules of the user's locale. */
    static juce::String upperText (const juce::String& text);
    /** A tempo with one decimal, trailing zeros and then a trailing point removed ("128", "127.5"). */
    static juce::String tempoText (float bpm);

    /** One of the four readouts under the rule. */
    struct Readout
    {
        juce::String label, value, unit;
    };

    /** Every text the screen shows, as worked out from the player at paint time. */
    struct Texts
    {
        juce::String time, title, length, status;
        std::array<Readout, 4> readouts;
        bool analysing = false;
    };

    Texts currentTexts() const;

    /** The length shown: the engine's once it holds the current track and knows it, else the track's own. */
    double trackLength() const;

private:
    Player& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoScreen)
};
} // namespace ovrinplayer
