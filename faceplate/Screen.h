#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrinplayer
{
/** One of the faceplate's displays behind glass: the component sits 4 px inside its frame on the
    faceplate, draws in frame coordinates and gets the glass laid over it.
*/
class Screen : public juce::Component
{
public:
    /** The frame in faceplate coordinates; the component's bounds are the frame reduced by 4. */
    explicit Screen (juce::Rectangle<int> frame);

    void paint (juce::Graphics& g) override;

    /** Draws the display with (0, 0) at the frame's top-left corner. */
    virtual void drawScreen (juce::Graphics& g, float width, float height) = 0;

    const juce::Rectangle<int> frame;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
} // namespace ovrinplayer
