#pragma once

#include "app/ClientAspectConstrainer.h"
#include "app/Root.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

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

    /** The window's place to store: the top-left corner of its frame, which is where a window
        placed there comes back.
    */
    juce::Point<int> savedPosition() const;

    void resized() override;
    void moved() override;
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    void focusGained (FocusChangeType cause) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** What applyScale does for a work area (none when no display is known). */
    struct ScalePlan
    {
        float scale = 1.0f;
        float minScale = 0.5f;
        /** The window's new top, when it must move up to stay on the work area. */
        std::optional<int> newTop;
    };
    static ScalePlan planScale (float requested, int designHeight, std::optional<juce::Rectangle<int>> userArea, int windowTop);

    /** Called after the window was moved or resized. */
    std::function<void()> onWindowChanged;
    float scale = 1.0f;

private:
    void restoreProportionsLater();
    juce::Point<int> frameOffset() const;
    bool isAnswerToOwnRequest();
    void settleRefusedRequest();

    /** Watches the first moments after the window is shown: the window manager may put its frame
        elsewhere than asked while the framework learns the frame's size, and the frame is moved
        to the stored place; and what it does to the size then is not the user's, so the stored
        scale holds.
    */
    struct PlacementCheck : juce::Timer
    {
        PlacementCheck (MainWindow& w, std::optional<juce::Point<int>> wanted, float scale);
        void timerCallback() override;

        MainWindow& window;
        std::optional<juce::Point<int>> wanted;
        float startScale;
        std::optional<juce::Point<int>> lastRequest;
        int ticks = 0, settleTicks = 0, framedAt = -1;
    };

    Root& root;
    std::unique_ptr<PlacementCheck> placementCheck;
    // The client size applyScale asked for and the one before it, until the window manager has
    // answered: its answers to our own requests are not the user's resizes.
    std::optional<juce::Rectangle<int>> requestedSize, sizeBeforeRequest;
    juce::Rectangle<int> appliedSize;
    bool applyingScale = false;
    bool ready = false;
    ClientAspectConstrainer constrainer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace ovrinplayer
