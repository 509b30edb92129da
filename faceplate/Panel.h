#pragma once

#include "DialScreen.h"
#include "InfoScreen.h"
#include "Skin.h"
#include "SpectrumScreen.h"
#include "VuScreen.h"

#include <array>
#include <functional>

namespace ovrinplayer
{
class Player;

/** The faceplate: the photographed plate of the finish, the four screens, and the control surface
    printed on it (nine buttons, the volume knob, three mode lamps, the "i" button and the skin
    menu). Its tick, at the display's refresh and at most 60 a second, drives the screens and
    stops repainting once nothing moves.
*/
class Panel : public juce::Component
{
public:
    static constexpr int numButtons = 9;

    Panel (Player& player, Skin& skin);
    ~Panel() override;

    /** Loads the pictures and palette of the skin's finish and VU style and repaints everything. */
    void applySkin();
    /** The skin menu at the event's position (in faceplate coordinates). */
    void showSkinMenu (const juce::MouseEvent& e);
    /** The skin menu's items, whose actions change the skin, re-apply it and call onSkinChanged. */
    juce::PopupMenu createSkinMenu();
    /** A non-finite volume becomes 0.8; then clamped to 0..1, given to the engine and saved. */
    void setVolume (float volume);

    /** The button under a faceplate point, or -1. */
    static int buttonAt (juce::Point<float> p);
    /** Button i's hit area on the faceplate. */
    static juce::Rectangle<float> buttonHitArea (int index);
    static bool isOnKnob (juce::Point<float> p);
    static bool isOnInfoButton (juce::Point<float> p);
    static constexpr float knobX = 1140.0f, knobY = 122.0f, knobRadius = 64.0f;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    VuScreen& getVuScreen() noexcept { return vuScreen; }
    InfoScreen& getInfoScreen() noexcept { return infoScreen; }
    DialScreen& getDialScreen() noexcept { return dialScreen; }
    SpectrumScreen& getSpectrumScreen() noexcept { return spectrumScreen; }
    int getPressedButton() const noexcept { return pressedButton; }
    int getTickCount() const noexcept { return tickCount; }
    bool isWaitingIdle() const noexcept { return wasIdle; }

    /** One tick; public so that a test can step it. */
    void tick();
    /** Whether the display's refresh drives the ticks (the default); a test that steps them
        itself turns it off.
    */
    void setTickedByDisplay (bool shouldTick) noexcept { tickedByDisplay = shouldTick; }

    /** Back to full rate at once: something may move. After a second with nothing moving the
        ticks slow to five a second, so that a paused player costs next to nothing; the
        player's changes, keys and drops wake it.
    */
    void wake();
    bool isTickingSlowly() const noexcept { return slow; }
    static constexpr int slowTickMs = 200;
    /** The shortest gap between two full-rate ticks: every refresh of a 60 to 75 Hz display,
        every second one of a 100 or 120 Hz display.
    */
    static constexpr double minTickMs = 12.5;

    std::function<void()> onOpenRequest;
    std::function<void()> onDrawerToggle;
    std::function<void()> onSkinChanged;
    std::function<void()> onInfoRequest;

private:
    const juce::Image& pressedPatch (int index);
    void repaintButton (int index);
    void pressButton (int index);
    enum class InfoChange
    {
        none,
        liveLoudness,
        whole
    };

    /** What of the info screen's readouts differs from the last call. */
    InfoChange infoReadoutsChanged();
    void onDisplayRefresh();

    Player& player;
    Skin& skin;
    VuScreen vuScreen;
    InfoScreen infoScreen;
    DialScreen dialScreen;
    SpectrumScreen spectrumScreen;
    juce::Image plateImage;
    juce::Image pressedImage;
    std::array<juce::Image, numButtons> pressedPatches;
    int pressedButton = -1;
    int tickCount = 0;
    double lastTickMs = 0.0;
    double lastPosition = -1.0;
    bool knobDragging = false;
    bool infoHover = false;
    bool wasIdle = false;
    bool slow = false;
    bool tickedByDisplay = true;
    int idleTicks = 0;
    float dragStartVolume = 0.0f;

    std::array<juce::int64, 6> infoReadouts {};
    const juce::ComponentPeer* minimisedPeer = nullptr;
    bool minimised = false;
    juce::Font markFont;
    std::array<juce::ColourGradient, 3> lampHalos, lampCores;
    // Last, so that no refresh reaches a half-destroyed panel. Riding on the window's own refresh
    // callbacks costs no timer of its own, and each tick's repaints are painted in the same pass.
    juce::VBlankAttachment displayRefresh { this, [this] { onDisplayRefresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
} // namespace ovrinplayer
