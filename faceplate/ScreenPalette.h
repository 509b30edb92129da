#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ovrinplayer
{
/** The display colours of the screens and the drawer, tinted by the faceplate finish. */
struct ScreenPalette
{
    enum Slot
    {
        dimTextSlot,
        brightTextSlot,
        wavePlayedSlot,
        waveUnplayedSlot,
        playheadSlot,
        screenAccentSlot,
        hotSlot,
        segmentOffSlot,
        screenBackSlot,
        ruleSlot,
        coverBackSlot,
        dialEdgeSlot,
        dialMiddleSlot,
        headerBackSlot,
        selectedRowSlot,
        oddRowSlot,
        numSlots
    };

    /** The teal palette shared by the metal finishes, also the one in force at start-up. */
    static ScreenPalette metal();

    /** The palette of a flag finish, from its primary and secondary colour. */
    static ScreenPalette flag (juce::Colour primary, juce::Colour secondary);

    /** The colours in slot order. */
    std::array<juce::Colour, numSlots> slots() const;

    juce::Colour dimText;
    juce::Colour brightText;
    juce::Colour wavePlayed;
    juce::Colour waveUnplayed;
    juce::Colour playhead;
    juce::Colour screenAccent;
    juce::Colour hot;
    juce::Colour segmentOff;
    juce::Colour screenBack;
    juce::Colour rule;
    juce::Colour coverBack;
    juce::Colour dialEdge;
    juce::Colour dialMiddle;
    juce::Colour headerBack;
    juce::Colour selectedRow;
    juce::Colour oddRow;

    /** The spectrum's LED colour map (31 x 24), null when the screens use the slots instead. */
    juce::Image ledMap;
};

/** The process-wide palette every screen paints with; changed only by applyFinish. */
const ScreenPalette& screenPalette();
} // namespace ovrinplayer
