#pragma once

#include "Screen.h"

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

    /** The text in upper case by the rules of the user's locale. */
    static juce::String upperText (const juce::String& text);
    /** A tempo with one decimal, trailing zeros and then a trailing point removed ("128", "127.5"). */
    static juce::String tempoText (float bpm);

private:
    Player& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoScreen)
};
} // namespace ovrinplayer
