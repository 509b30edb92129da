#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrinplayer
{
/** Keeps the fixed aspect ratio and the size limits on the window's client area, so that a native
    frame and title bar do not count towards the proportions.
*/
class ClientAspectConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit ClientAspectConstrainer (juce::Component& window);

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previous,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;

    /** The same check for rectangles that include the given frame. */
    void checkFramedBounds (juce::BorderSize<int> border,
                            juce::Rectangle<int>& bounds,
                            const juce::Rectangle<int>& previous,
                            const juce::Rectangle<int>& limits,
                            bool isStretchingTop,
                            bool isStretchingLeft,
                            bool isStretchingBottom,
                            bool isStretchingRight);

private:
    juce::Component& window;

    JUCE_DECLARE_NON_COPYABLE (ClientAspectConstrainer)
};
} // namespace ovrinplayer
