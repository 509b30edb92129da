/*
 * Draws the player's faceplate, places the four screens on it and turns mouse input into player
 * actions. A press finds a button, the knob or the "i" mark through the hit tests; a button acts
 * on release, through pressButton, while the knob works during the drag. applySkin loads the
 * pictures that paint then uses, and drops the button patches cut from the old ones. The screens
 * are animated by tick, which paces their repaints and slows down once sound and spectrum have
 * come to rest. pressedButton links the mouse handlers to paint, so a change of it needs
 * repaintButton.
 */
#include "Panel.h"

#include "Skins.h"

#include "look/DrawingKit.h"
#include "platform/QueuedWindowEvents.h"
#include "player/Player.h"

#include <cmath>
#include <limits>

namespace ovrinplayer
{
namespace
{
    // Both are in plate pixels; the vertical extent is the same for all buttons and is written
    // where it is used.
    struct ButtonPlace
    {
        float centre, width;
    };

    // The index is the button's identity: pressButton's cases, the hit test and the pressed
    // patches all follow this order.
    constexpr std::array<ButtonPlace, Panel::numButtons> buttonPlaces { {
        { 96.0f, 68.0f },
        { 176.0f, 68.0f },
        { 256.0f, 68.0f },
        { 336.0f, 68.0f },
        { 560.0f, 68.0f },
        { 640.0f, 68.0f },
        { 720.0f, 68.0f },
        { 1096.0f, 76.0f },
        { 1184.0f, 76.0f },
    } };

    // The same centres as buttons 4, 5 and 6, in the order of the lit array in paint.
    constexpr std::array<float, 3> lampX { 560.0f, 640.0f, 720.0f };
    constexpr float lampY = 523.0f;

    const juce::Rectangle<float> infoButton (990.0f, 19.0f, 20.0f, 20.0f);
    // 4 px larger than the button on each side, so the outline's stroke is repainted with it.
    const juce::Rectangle<int> infoRepaintArea (986, 15, 28, 28);
    // Has to contain the pointer, which paint draws up to 51 px from the knob's centre plus half
    // of its 4.2 px stroke.
    const juce::Rectangle<int> knobRepaintArea (1080, 62, 120, 120);

    // The pressed picture has twice the plate's resolution and starts at plate point (40, 508).
    constexpr int patchFade = 6;

    juce::Colour markColour (int finish)
    {
        switch (finishGroup (finish))
        {
            case FinishGroup::flag:
                return { 246, 246, 242 };
            case FinishGroup::darkMetal:
                return { 232, 230, 224 };
            case FinishGroup::metal:
                break;
        }

        return { 16, 16, 18 };
    }
} // namespace

Panel::Panel (Player& p, Skin& s)
    : player (p)
    , skin (s)
    , vuScreen ({ 40, 56, 390, 138 }, p.getEngine(), s)
    , infoScreen ({ 450, 56, 560, 138 }, p)
    , dialScreen ({ 40, 222, 1200, 96 }, p)
    , spectrumScreen ({ 40, 334, 1200, 150 }, p.getEngine())
    , markFont (ovrin::screenFont (12.0f, true))
{
    for (auto* c : std::initializer_list<juce::Component*> { &vuScreen, &infoScreen, &dialScreen, &spectrumScreen })
        addAndMakeVisible (c);

    // The event arrives relative to the dial screen and is converted to the panel's coordinates.
    dialScreen.onRightClick = [this] (const juce::MouseEvent& e) { showSkinMenu (e.getEventRelativeTo (this)); };

    const auto amber = ovrin::palette.accent;

    // Built once, as the lamps never move. The halo fades to nothing at 10 px and the core reaches
    // amber at 3.6 px, the same radii that paint fills.
    for (size_t i = 0; i < lampX.size(); ++i)
    {
        const auto x = lampX[i];
        lampHalos[i] = juce::ColourGradient (amber.withAlpha (0.55f), x, lampY, amber.withAlpha (0.0f), x + 10.0f, lampY, true);
        lampCores[i] = juce::ColourGradient (juce::Colour (255, 244, 190), x, lampY, amber, x + 3.6f, lampY, true);
    }

    setSize (1280, 636);
    // Comes after the screens are added, since it repaints them along with the plate.
    applySkin();

    lastTickMs = juce::Time::getMillisecondCounterHiRes();
}

Panel::~Panel() = default;

//==============================================================================
void Panel::applySkin()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto finish = juce::jlimit (0, numFinishes - 1, (int) skin.finish);
    const auto stem = finishStem (finish);

    // Uses the clamped finish; the number stored in the skin is left as it is.
    applyFinish (finish, stem);
    plateImage = loadImage ("plate-" + stem + ".jpg");
    pressedImage = loadImage ("pressed-" + stem + ".jpg");

    // These were cut from the previous pressed picture. Emptied here, they are cut again from the
    // new one when a button is next pressed.
    for (auto& patch : pressedPatches)
        patch = {};

    vuScreen.dialImage = loadImage (skin.vu == 1 ? "vu-teal.png" : "vu-warm.png");

    vuScreen.repaint();
    repaint();

    // The screens are separate components with colours of their own, so they are repainted as well
    // as the plate.
    for (auto* child : getChildren())
        child->repaint();
}

juce::PopupMenu Panel::createSkinMenu()
{
    // The menu is shown asynchronously, so the panel may be gone by the time an item is chosen.
    // The safe pointer is then null and the choice is dropped.
    juce::Component::SafePointer<Panel> safe (this);

    auto choose = [safe] (int finish, int vu) {
        if (safe == nullptr)
            return;

        // A negative number means "leave this part alone", so each menu changes either the finish
        // or the meters.
        if (finish >= 0)
            safe->skin.finish = finish;

        if (vu >= 0)
            safe->skin.vu = vu;

        safe->applySkin();

        // The pointer is tested again because applySkin has run in between. onSkinChanged comes
        // last and so finds the new skin in place.
        if (safe != nullptr && safe->onSkinChanged != nullptr)
            safe->onSkinChanged();
    };

    juce::PopupMenu faceplate;

    for (int i = 0; i < numFinishes; ++i)
    {
        // Puts the header in front of the first flag and leaves the metals above it without one.
        if (i == firstFlagFinish)
            faceplate.addSectionHeader ("Flags");

        // The lambda copies choose and i, as it runs long after this loop has ended.
        faceplate.addItem (finishMenuTexts[(size_t) i], true, skin.finish == i, [choose, i] { choose (i, -1); });
    }

    juce::PopupMenu meters;
    meters.addItem ("Warm", true, skin.vu == 0, [choose] { choose (-1, 0); });
    meters.addItem ("Teal", true, skin.vu == 1, [choose] { choose (-1, 1); });

    juce::PopupMenu menu;
    menu.addSectionHeader ("OVRIN MUSIC PLAYER");
    menu.addSubMenu ("Faceplate", faceplate);
    menu.addSubMenu ("VU meters", meters);
    return menu;
}

void Panel::showSkinMenu (const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto at = e.getScreenPosition();
    // Returns at once. The target is a single pixel at the mouse, so the menu opens there.
    createSkinMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }));
}

void Panel::setVolume (float volume)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! std::isfinite (volume))
        volume = 0.8f;

    // Callers may pass values outside 0 to 1, as the drag and the wheel do, because they are
    // limited here. NaN would pass through jlimit, which is why it is replaced beforehand.
    player.getEngine().setVolume (juce::jlimit (0.0f, 1.0f, volume));
    player.markChanged();
    repaint (knobRepaintArea);
}

//==============================================================================
juce::Rectangle<float> Panel::buttonHitArea (int index)
{
    // An empty rectangle contains no point, so a bad index never counts as hit.
    if (index < 0 || index >= numButtons)
        return {};

    const auto& b = buttonPlaces[(size_t) index];
    // 3 px wider than the button on each side. Button 0 reaches from x 59 to 133 and button 1
    // starts at 139, so the areas do not overlap and buttonAt has one answer.
    return { b.centre - b.width / 2.0f - 3.0f, 550.0f, b.width + 6.0f, 44.0f };
}

int Panel::buttonAt (juce::Point<float> p)
{
    for (int i = 0; i < numButtons; ++i)
        if (buttonHitArea (i).contains (p))
            return i;

    return -1;
}

bool Panel::isOnKnob (juce::Point<float> p)
{
    // Measures the distance to the centre, so the corners around the round knob do not respond.
    return p.getDistanceFrom ({ knobX, knobY }) <= knobRadius;
}

bool Panel::isOnInfoButton (juce::Point<float> p)
{
    return infoButton.expanded (3.0f).contains (p);
}

void Panel::repaintButton (int index)
{
    if (index < 0 || index >= numButtons)
        return;

    const auto& b = buttonPlaces[(size_t) index];
    // Reaches 10 px beyond the button on each side and from y 543 to 601, which contains the patch
    // that paint draws 4 px beyond it, from y 549 to 595.
    repaint ((int) (b.centre - b.width / 2.0f - 10.0f), 543, (int) b.width + 20, 58);
}

void Panel::pressButton (int index)
{
    // The numbers are indices into buttonPlaces. Buttons 7 and 8 do nothing until their callbacks
    // are set.
    switch (index)
    {
        case 0:
            player.previous();
            break;
        case 1:
            player.playPause();
            break;
        case 2:
            player.stop();
            break;
        case 3:
            player.next();
            break;
        case 4:
            player.toggleShuffle();
            break;
        case 5:
            player.cycleRepeat();
            break;
        case 6:
            player.toggleEven();
            break;
        case 7:
            if (onOpenRequest != nullptr)
                onOpenRequest();
            break;
        case 8:
            if (onDrawerToggle != nullptr)
                onDrawerToggle();
            break;
        default:
            break;
    }

    // The lamps and the "1" mark follow the modes at once.
    if (index >= 4 && index <= 6)
        repaint (540, 505, 200, 80);
}

//==============================================================================
void Panel::mouseMove (const juce::MouseEvent& e)
{
    const auto hover = isOnInfoButton (e.position);

    // Moves arrive often, so the mark is repainted only when the hover state flips.
    if (hover != infoHover)
    {
        infoHover = hover;
        repaint (infoRepaintArea);
    }

    const auto pointing = hover || buttonAt (e.position) >= 0 || isOnKnob (e.position);
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Panel::mouseDown (const juce::MouseEvent& e)
{
    // The popup test comes first, so a right click opens the menu over the buttons and the knob
    // too.
    if (e.mods.isPopupMenu())
    {
        showSkinMenu (e);
        return;
    }

    if (isOnInfoButton (e.position))
    {
        if (onInfoRequest != nullptr)
            onInfoRequest();

        return;
    }

    if (const auto button = buttonAt (e.position); button >= 0)
    {
        // Only the look changes now; the action waits for mouseUp, so the user can still slide off
        // to cancel.
        pressedButton = button;
        repaintButton (button);
        return;
    }

    if (isOnKnob (e.position))
    {
        knobDragging = true;
        // The drag is measured from this volume and not from the last event, so clamping at either
        // end loses nothing when the mouse comes back.
        dragStartVolume = player.getEngine().getVolume();
    }
}

void Panel::mouseDrag (const juce::MouseEvent& e)
{
    if (knobDragging)
    {
        const auto dx = (float) e.getDistanceFromDragStartX();
        const auto dy = (float) e.getDistanceFromDragStartY();
        // Right and up are louder; dy is subtracted because y grows downwards. 250 px cover the
        // whole range: from 0.4, 50 px right and 25 px up give 0.4 + 75 / 250 = 0.7.
        setVolume (dragStartVolume + (dx - dy) / 250.0f);
        return;
    }

    // Leaving the button cancels the press for good; coming back with the mouse still held does
    // not press it again.
    if (pressedButton >= 0 && buttonAt (e.position) != pressedButton)
    {
        repaintButton (pressedButton);
        pressedButton = -1;
    }
}

void Panel::mouseUp (const juce::MouseEvent& e)
{
    // Done before the early return, so a knob drag ends even though no button was pressed.
    knobDragging = false;

    if (pressedButton < 0)
        return;

    // The index is copied and the state cleared before pressButton runs, so whatever the action
    // does finds the button already released.
    const auto button = pressedButton;
    pressedButton = -1;
    repaintButton (button);

    if (buttonAt (e.position) == button)
        pressButton (button);
}

void Panel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Scaled so that a wheel movement of 0.2 changes the volume by 0.05; setVolume limits the
    // result.
    if (isOnKnob (e.position))
        setVolume (player.getEngine().getVolume() + wheel.deltaY * 0.25f);
}

//==============================================================================
const juce::Image& Panel::pressedPatch (int index)
{
    // The patch is cut on first use and kept until applySkin empties it. index must be valid;
    // paint checks it before calling.
    auto& patch = pressedPatches[(size_t) index];

    // With no pressed picture the empty patch is returned, and paint then skips it.
    if (patch.isValid() || ! pressedImage.isValid())
        return patch;

    const auto& b = buttonPlaces[(size_t) index];
    // A plate point maps to (x - 40, y - 508) times 2, with 8 picture pixels, or 4 plate pixels,
    // added around the button. Button 0 starts at (96 - 34 - 40) * 2 - 8 = 36 and is 152 wide,
    // which is 76 on the plate. The top, 82, is plate y 549. paint draws the patch back into the
    // same place, so both must agree.
    const auto area = juce::Rectangle<int> ((int) ((b.centre - b.width / 2.0f - 40.0f) * 2.0f) - 8, 82, (int) (2.0f * b.width) + 16, 92);
    const auto width = area.getWidth(), height = area.getHeight();

    // A fresh picture, never a view into the cached one, whose pixels the fade must not touch.
    juce::Image cut (juce::Image::ARGB, width, height, true);

    {
        const juce::Image::BitmapData source (pressedImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData target (cut, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto sx = area.getX() + x, sy = area.getY() + y;

                // Pixels beyond the picture are skipped and stay transparent, because the new
                // image starts out cleared.
                if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height)
                    continue;

                // The distance to the nearest side: 0 on the border gives full transparency, 3
                // gives half and 6 or more leaves the pixel unchanged. This blends the patch into
                // the plate without a visible seam.
                const auto edge = std::min ({ x, y, width - 1 - x, height - 1 - y });
                auto colour = source.getPixelColour (sx, sy);

                if (edge < patchFade)
                    colour = colour.withMultipliedAlpha ((float) edge / (float) patchFade);

                target.setPixelColour (x, y, colour);
            }
        }
    }

    patch = cut;
    return patch;
}

void Panel::paint (juce::Graphics& g)
{
    const auto finish = (int) skin.finish;
    const auto group = finishGroup (finish);
    const auto graphite = group == FinishGroup::darkMetal;

    if (plateImage.isValid())
        g.drawImage (plateImage, getLocalBounds().toFloat());

    // Just the pressed button is drawn over the plate, whose own picture shows the others at rest.
    if (pressedButton >= 0 && pressedButton < numButtons)
    {
        const auto& patch = pressedPatch (pressedButton);

        if (patch.isValid())
        {
            const auto& b = buttonPlaces[(size_t) pressedButton];
            g.drawImage (patch, { b.centre - b.width / 2.0f - 4.0f, 549.0f, b.width + 8.0f, 46.0f });
        }
    }

    // The "i" button.
    g.setFont (markFont);
    const juce::Rectangle<float> letter (990.0f, 18.5f, 20.0f, 20.0f);

    // On a flag the mark gets a dark rim so that it stands out from whatever colours lie behind
    // it. The rim is a thicker ring and the letter drawn four times, shifted 1.2 px each way, and
    // the light mark then goes on top.
    if (group == FinishGroup::flag)
    {
        g.setColour (juce::Colour (10, 10, 14).withAlpha (0.8f));
        g.drawEllipse (991.0f, 20.0f, 18.0f, 18.0f, 3.6f);

        for (const auto offset : { juce::Point<float> (-1.2f, 0.0f), { 1.2f, 0.0f }, { 0.0f, -1.2f }, { 0.0f, 1.2f } })
            g.drawText ("i", letter + offset, juce::Justification::centred, false);
    }

    g.setColour (markColour (finish).withAlpha (infoHover ? 1.0f : 0.85f));
    g.drawEllipse (991.0f, 20.0f, 18.0f, 18.0f, 1.4f);
    g.drawText ("i", letter, juce::Justification::centred, false);

    // Mode lamps.
    const std::array<bool, 3> lit { player.isShuffle(), player.getRepeat() != RepeatMode::off, player.isEven() };

    // lit and lampX share their order, so a mode and its lamp must keep the same index.
    for (size_t i = 0; i < lit.size(); ++i)
    {
        if (! lit[i])
            continue;

        const auto x = lampX[i];
        g.setGradientFill (lampHalos[i]);
        g.fillEllipse (x - 10.0f, lampY - 10.0f, 20.0f, 20.0f);
        g.setGradientFill (lampCores[i]);
        g.fillEllipse (x - 3.6f, lampY - 3.6f, 7.2f, 7.2f);
    }

    // The repeat lamp is lit for any mode but off, so this figure is what tells repeating one
    // track from the rest.
    if (player.getRepeat() == RepeatMode::one)
    {
        // Chosen by graphite and not by markColour, so the figure is dark on flags, where the "i"
        // is light.
        g.setColour (graphite ? juce::Colour (232, 230, 224) : juce::Colour (16, 16, 18));
        g.drawText ("1", juce::Rectangle<float> (653.0f, 564.0f, 14.0f, 16.0f), juce::Justification::centred, false);
    }

    // Knob pointer: -135 degrees at silence, +135 at full, 0 straight up.
    const auto volume = juce::jlimit (0.0f, 1.0f, player.getEngine().getVolume());
    // A volume of 0.5 gives 0 degrees and 0.8 gives 81 degrees to the right.
    const auto angle = juce::degreesToRadians (volume * 270.0f - 135.0f);
    const auto sine = std::sin (angle), cosine = std::cos (angle);
    // Runs from 25 to 51 px from the centre. The cosine is subtracted because y grows downwards,
    // which makes an angle of 0 point up.
    const juce::Line<float> pointer (knobX + 25.0f * sine, knobY - 25.0f * cosine, knobX + 51.0f * sine, knobY - 51.0f * cosine);

    // A slightly thicker line in a contrasting tone goes first and shows as a thin edge around the
    // pointer.
    g.setColour (graphite ? juce::Colours::black.withAlpha (0.5f) : juce::Colours::white.withAlpha (0.35f));
    g.drawLine (pointer, 4.2f);
    g.setColour (graphite ? juce::Colour (236, 234, 228) : juce::Colour (18, 18, 20));
    g.drawLine (pointer, 3.0f);
}

//==============================================================================
Panel::InfoChange Panel::infoReadoutsChanged()
{
    // What the info screen shows that changes without a change of the player: the time, the
    // length, the output warning and the live loudness; in the steps it is shown in.
    auto& engine = player.getEngine();
    // Rounds down to whole steps so that changes too small to matter compare equal: with a scale
    // of 10, -14.23 and -14.27 both give -143. NaN and infinities share one fixed value.
    auto step = [] (double value, double scale) { return std::isfinite (value) ? (juce::int64) std::floor (value * scale) : std::numeric_limits<juce::int64>::min(); };
    // Uses the same floor of -70 as the info screen's texts, so movement below it, where "--" is
    // shown, causes no repaint.
    auto live = [&] (float dB) { return dB > -70.0f ? step (dB, 10.0) : std::numeric_limits<juce::int64>::min(); };

    // The two live values must stay last, because the comparison below leaves out the last two to
    // tell a loudness change from any other.
    const std::array<juce::int64, 6> readouts { step (player.position(), 1.0),
                                                step (engine.getLengthSeconds(), 1.0),
                                                engine.hasNoDevice() ? 1 : 0,
                                                player.skippedNotice().isNotEmpty() ? 1 : 0,
                                                live (engine.getMeter().shortTerm.load()),
                                                live (engine.getMeter().rmsDb.load()) };

    const auto change = readouts == infoReadouts                                                  ? InfoChange::none
                        : std::equal (readouts.begin(), readouts.end() - 2, infoReadouts.begin()) ? InfoChange::liveLoudness
                                                                                                  : InfoChange::whole;
    // Stored on each call, so a change is reported once. A second caller would take changes away
    // from tick.
    infoReadouts = readouts;
    return change;
}

void Panel::wake()
{
    // Starts the count of 60 idle ticks again and ends the slow pace. Nothing is drawn here; that
    // is left to the next tick.
    idleTicks = 0;
    slow = false;
}

void Panel::onDisplayRefresh()
{
    // Refreshes are ignored unless the display is what drives the ticks.
    if (! tickedByDisplay)
        return;

    // Counted from the last tick that ran, so refreshes that are passed over add up until the
    // interval is reached.
    const auto sinceLast = juce::Time::getMillisecondCounterHiRes() - lastTickMs;

    // A slow tick may come up to one refresh early rather than one late.
    if (sinceLast >= (slow ? slowTickMs - 8.0 : minTickMs))
        tick();
}

void Panel::tick()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // In seconds and at most 0.25, so the spectrum does not leap after a long pause; a clock that
    // steps back gives 0.
    const auto dt = (float) juce::jlimit (0.0, 0.25, (now - lastTickMs) / 1000.0);
    lastTickMs = now;
    ++tickCount;

    // Ten times a second the info screen shows what changed of its readouts; most often that is
    // the live loudness alone, whose two values are all that is repainted then. Everything else
    // it shows changes with the player, whose changes repaint it whole.
    if (tickCount % 6 == 0 || isTickingSlowly())
    {
        const auto change = infoReadoutsChanged();

        if (change == InfoChange::whole)
            infoScreen.repaint();
        else if (change == InfoChange::liveLoudness)
            infoScreen.repaintLiveLoudness();
    }

    auto* peer = getPeer();

    // Without a window there is nothing to animate. The time of this tick is already stored, so
    // the wait does not build up in dt.
    if (peer == nullptr)
        return;

    // Asking whether the window is minimised is a round trip to the display server: done ten
    // times a second, and at once for a new window.
    if (peer != minimisedPeer || tickCount % 6 == 0 || isTickingSlowly())
    {
        // Remembered in order to notice a new window, whose state is then asked for without
        // waiting for the sixth tick.
        minimisedPeer = peer;
        minimised = peer->isMinimised();
    }

    // That round trip, or one of the framework's, may have left input waiting.
    platform::wakeForQueuedWindowEvents (peer->getNativeHandle());

    if (minimised)
        return;

    // A hidden parent hides the panel too, so the whole chain is checked before any animation
    // work.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return;

    const auto idle = player.getEngine().isQuiet() && spectrumScreen.isSettled();
    const auto position = player.position();

    // Comes before the idle return, so a seek while paused still moves the playhead.
    if (position != lastPosition || std::isnan (position) || std::isnan (lastPosition))
    {
        lastPosition = position;
        dialScreen.repaintPlayhead();
    }

    // The first idle tick falls through and draws the resting state once. Later ones stop here,
    // and after 60 in a row the slow pace begins.
    if (idle && wasIdle)
    {
        if (++idleTicks >= 60)
            slow = true;

        return;
    }

    // Reached on each active tick and on the first idle one, so the count of idle ticks always
    // starts from 0.
    slow = false;
    idleTicks = 0;
    wasIdle = idle;
    // The spectrum is advanced by the elapsed time before its changes are repainted, so the paint
    // shows the new state.
    spectrumScreen.advance (dt);
    spectrumScreen.repaintChanged();
    vuScreen.repaintNeedles();

    // Called on every second tick even if the position stands still, which catches a change of
    // track or length. When nothing has moved and the length is known, the call repaints nothing.
    if (tickCount % 2 == 0)
        dialScreen.repaintPlayhead();
}
} // namespace ovrinplayer
