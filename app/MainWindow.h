#pragma once

#include "app/Root.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovrinplayer
{
/** The one top-level window: native title bar, minimise and close, sized from one number, the
    scale, so that the root keeps the design's proportions (1280 wide, 636 or 966 high).
*/
class MainWindow : public juce::DocumentWindow
{
public:
    /** Visible when the constructor returns: at topLeft when that is on a display, else centred. */
    MainWindow (Root& root, float scale, juce::Point<int> topLeft);
    ~MainWindow() override;

    /** Sizes the root for a scale, limited to 0.5..1.5 and to the work area of the window's display. */
    void applyScale (float requested);

    void resized() override;
    void moved() override;
    void closeButtonPressed() override;

    /** Called after the window was moved or resized. */
    std::function<void()> onWindowChanged;
    float scale = 1.0f;

private:
    Root& root;
    bool applyingScale = false;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace ovrinplayer
