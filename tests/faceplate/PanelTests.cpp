// The faceplate with a real player (no audio device): where its controls are, what the buttons,
// the knob and the skin menu do, what it paints over the plate, and when its timer repaints.

#include "engine/EngineProbe.h"
#include "faceplate/Panel.h"
#include "faceplate/ScreenPalette.h"
#include "faceplate/Skins.h"
#include "player/Player.h"
#include "support/MessagePump.h"
#include "support/TestMaterial.h"

#include "support/XErrors.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, at != downAt };
}

/** Notes which of the watched areas each real paint of the window covered. */
class WatchedPanel : public Panel
{
public:
    using Panel::Panel;

    void paintOverChildren (juce::Graphics& g) override
    {
        for (auto& area : areas)
            area.painted = area.painted || g.clipRegionIntersects (area.bounds);

        markerSeen = markerSeen || g.clipRegionIntersects (marker);
        exposed = exposed || g.clipRegionIntersects (bare);
    }

    struct Area
    {
        const char* name;
        juce::Rectangle<int> bounds;
        bool painted = false;
    };

    std::vector<Area> areas { { "vu", getVuScreen().getBounds() },
                              { "info", getInfoScreen().getBounds() },
                              { "dial", getDialScreen().getBounds() },
                              { "spectrum", getSpectrumScreen().getBounds() } };
    const juce::Rectangle<int> marker { 0, 0, 1, 1 };
    // A spot of bare plate that nothing but the display server's exposure of the window repaints.
    const juce::Rectangle<int> bare { 20, 610, 2, 2 };
    bool markerSeen = false, exposed = false;
};

class PanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        forgiveXErrors();
        skin.finish = 0;
        skin.vu = 0;
        panel = std::make_unique<WatchedPanel> (player, skin);
        // The tests step the ticks themselves.
        panel->setTickedByDisplay (false);
    }

    Engine& engine() { return player.getEngine(); }

    void mouse (void (Panel::*handler) (const juce::MouseEvent&), juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        (panel.get()->*handler) (mouseEvent (*panel, at, downAt, mods));
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        downAt = at;
        mouse (&Panel::mouseDown, at, mods);
    }

    void dragTo (juce::Point<float> at) { mouse (&Panel::mouseDrag, at); }
    void release (juce::Point<float> at) { mouse (&Panel::mouseUp, at); }

    void click (juce::Point<float> at)
    {
        press (at);
        release (at);
    }

    juce::Image snapshot() { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    static juce::Point<float> buttonCentre (int index) { return Panel::buttonHitArea (index).getCentre(); }

    // First: timers started before the message manager exists never run in this process.
    const bool onMessageThread = (ensureMessageThread(), true);
    TempFolder folder;
    Skin skin;
    Player player { folder.file ("data"), false };
    std::unique_ptr<WatchedPanel> panel;
    juce::Point<float> downAt;
};

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** A point of a picture at twice the faceplate's resolution, as the faceplate pixel at p shows it. */
juce::Colour averaged (const juce::Image& picture, juce::Point<int> p)
{
    int r = 0, g = 0, b = 0;

    for (int dy = 0; dy < 2; ++dy)
    {
        for (int dx = 0; dx < 2; ++dx)
        {
            const auto c = picture.getPixelAt (p.x * 2 + dx, p.y * 2 + dy);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    }

    return juce::Colour ((juce::uint8) (r / 4), (juce::uint8) (g / 4), (juce::uint8) (b / 4));
}

TEST (PanelGeometry, HitAreas)
{
    struct Case
    {
        float x, y;
        int button;
        bool knob, info;
    };

    for (const auto& c : { Case { 96, 572, 0, false, false },
                           Case { 176, 572, 1, false, false },
                           Case { 336, 572, 3, false, false },
                           Case { 560, 572, 4, false, false },
                           Case { 720, 572, 6, false, false },
                           Case { 1096, 572, 7, false, false },
                           Case { 1184, 572, 8, false, false },
                           Case { 59, 550, 0, false, false }, // 3 px beyond the printed button
                           Case { 58.5f, 572, -1, false, false },
                           Case { 132.9f, 593.9f, 0, false, false },
                           Case { 96, 549.5f, -1, false, false },
                           Case { 96, 594, -1, false, false },
                           Case { 1054, 572, -1, false, false }, // between open and playlist
                           Case { 1140, 122, -1, true, false },
                           Case { 1204, 122, -1, true, false }, // 64 px from the centre
                           Case { 1185.3f, 167.3f, -1, false, false },
                           Case { 1000, 29, -1, false, true },
                           Case { 987, 16, -1, false, true }, // grown by 3
                           Case { 986.5f, 29, -1, false, false },
                           Case { 1012.9f, 41.9f, -1, false, true },
                           Case { 1013, 29, -1, false, false } })
    {
        const juce::Point<float> p (c.x, c.y);
        SCOPED_TRACE (p.toString());
        EXPECT_EQ (Panel::buttonAt (p), c.button);
        EXPECT_EQ (Panel::isOnKnob (p), c.knob);
        EXPECT_EQ (Panel::isOnInfoButton (p), c.info);
    }

    EXPECT_EQ (Panel::buttonHitArea (8), juce::Rectangle<float> (1143, 550, 82, 44));
    EXPECT_TRUE (Panel::buttonHitArea (-1).isEmpty());
    EXPECT_TRUE (Panel::buttonHitArea (9).isEmpty());
}

TEST_F (PanelTest, ConstructionLaysOutTheScreensAndAppliesTheSkin)
{
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1280, 636));
    EXPECT_EQ (panel->getVuScreen().getBounds(), juce::Rectangle<int> (44, 60, 382, 130));
    EXPECT_EQ (panel->getInfoScreen().getBounds(), juce::Rectangle<int> (454, 60, 552, 130));
    EXPECT_EQ (panel->getDialScreen().getBounds(), juce::Rectangle<int> (44, 226, 1192, 88));
    EXPECT_EQ (panel->getSpectrumScreen().getBounds(), juce::Rectangle<int> (44, 338, 1192, 142));
    EXPECT_EQ (panel->getVuScreen().dialImage, loadImage ("vu-warm.png"));
    EXPECT_TRUE (panel->getVuScreen().dialImage.isValid());
}

TEST_F (PanelTest, ButtonsActOnReleaseOverTheSameButton)
{
    int opened = 0, toggled = 0;
    panel->onOpenRequest = [&] { ++opened; };
    panel->onDrawerToggle = [&] { ++toggled; };

    click (buttonCentre (4));
    EXPECT_TRUE (player.isShuffle());
    click (buttonCentre (5));
    click (buttonCentre (5));
    EXPECT_EQ (player.getRepeat(), RepeatMode::one);
    click (buttonCentre (6));
    EXPECT_TRUE (player.isEven());
    click (buttonCentre (7));
    click (buttonCentre (8));
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (toggled, 1);

    // Pressed, slid off onto its neighbour and back, released on it: nothing.
    press (buttonCentre (4));
    EXPECT_EQ (panel->getPressedButton(), 4);
    dragTo (buttonCentre (5));
    EXPECT_EQ (panel->getPressedButton(), -1);
    dragTo (buttonCentre (4));
    EXPECT_EQ (panel->getPressedButton(), -1);
    release (buttonCentre (4));
    EXPECT_TRUE (player.isShuffle());

    // Released over another button: neither acts.
    press (buttonCentre (7));
    release (buttonCentre (8));
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (toggled, 1);
    EXPECT_EQ (panel->getPressedButton(), -1);

    int infos = 0;
    panel->onInfoRequest = [&] { ++infos; };
    press ({ 1000, 29 });
    EXPECT_EQ (infos, 1);
    EXPECT_EQ (panel->getPressedButton(), -1);
}

TEST_F (PanelTest, KnobDragAndWheelTurnTheVolume)
{
    const juce::Point<float> knob (Panel::knobX, Panel::knobY);

    panel->setVolume (0.0f);
    press (knob);
    dragTo (knob + juce::Point<float> (0, -125));
    EXPECT_NEAR (engine().getVolume(), 0.5f, 1e-6);
    dragTo (knob + juce::Point<float> (0, -250));
    EXPECT_NEAR (engine().getVolume(), 1.0f, 1e-6) << "250 px up from silence is full";
    dragTo (knob + juce::Point<float> (-100, 300));
    EXPECT_EQ (engine().getVolume(), 0.0f) << "clamped";
    dragTo (knob + juce::Point<float> (50, -50));
    EXPECT_NEAR (engine().getVolume(), 0.4f, 1e-6) << "right counts like up";
    release (knob);

    // The drag ended: moving again changes nothing.
    dragTo (knob + juce::Point<float> (0, -250));
    EXPECT_NEAR (engine().getVolume(), 0.4f, 1e-6);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.4f;
    panel->mouseWheelMove (mouseEvent (*panel, knob + juce::Point<float> (30, 30), {}, {}), wheel);
    EXPECT_NEAR (engine().getVolume(), 0.5f, 1e-6) << "a quarter of the wheel delta";
    panel->mouseWheelMove (mouseEvent (*panel, { 600, 600 }, {}, {}), wheel);
    EXPECT_NEAR (engine().getVolume(), 0.5f, 1e-6) << "off the knob";

    // A drag that starts off the knob leaves it alone.
    press ({ 900, 120 });
    dragTo ({ 900, -200 });
    EXPECT_NEAR (engine().getVolume(), 0.5f, 1e-6);
    release ({ 900, -200 });
}

TEST_F (PanelTest, SetVolumeClampsAndSaves)
{
    for (const auto& [given, stored] : { std::pair { std::numeric_limits<float>::quiet_NaN(), 0.8f },
                                         { std::numeric_limits<float>::infinity(), 0.8f },
                                         { -std::numeric_limits<float>::infinity(), 0.8f },
                                         { 1.5f, 1.0f },
                                         { -0.2f, 0.0f },
                                         { 0.3f, 0.3f } })
    {
        SCOPED_TRACE (given);
        panel->setVolume (0.5f);
        panel->setVolume (given);
        EXPECT_EQ (engine().getVolume(), stored);
    }

    EXPECT_TRUE (player.isStateDirty());
}

TEST_F (PanelTest, SkinMenu)
{
    skin.finish = 9;
    skin.vu = 1;
    auto menu = panel->createSkinMenu();

    struct Seen
    {
        juce::String text;
        bool header, ticked;
    };

    auto itemsOf = [] (const juce::PopupMenu& m) {
        std::vector<Seen> items;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            items.push_back ({ it.getItem().text, it.getItem().isSectionHeader, it.getItem().isTicked });

        return items;
    };

    juce::PopupMenu::MenuItemIterator top (menu);
    ASSERT_TRUE (top.next());
    EXPECT_TRUE (top.getItem().isSectionHeader);
    EXPECT_EQ (top.getItem().text, "OVRIN MUSIC PLAYER");
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "Faceplate");
    ASSERT_NE (top.getItem().subMenu, nullptr);
    auto* faceplate = top.getItem().subMenu.get();
    ASSERT_TRUE (top.next());
    EXPECT_EQ (top.getItem().text, "VU meters");
    ASSERT_NE (top.getItem().subMenu, nullptr);
    auto* meters = top.getItem().subMenu.get();
    EXPECT_FALSE (top.next());

    const auto finishes = itemsOf (*faceplate);
    ASSERT_EQ (finishes.size(), (size_t) numFinishes + 1);

    for (int i = 0, row = 0; i < numFinishes; ++i, ++row)
    {
        if (i == firstFlagFinish)
        {
            EXPECT_TRUE (finishes[(size_t) row].header);
            EXPECT_EQ (finishes[(size_t) row].text, "Flags");
            ++row;
        }

        const auto& item = finishes[(size_t) row];
        EXPECT_EQ (item.text, finishMenuTexts[(size_t) i]);
        EXPECT_FALSE (item.header);
        EXPECT_EQ (item.ticked, i == 9) << item.text;
    }

    const auto vu = itemsOf (*meters);
    ASSERT_EQ (vu.size(), 2u);
    EXPECT_EQ (vu[0].text, "Warm");
    EXPECT_FALSE (vu[0].ticked);
    EXPECT_EQ (vu[1].text, "Teal");
    EXPECT_TRUE (vu[1].ticked);

    // Choosing: the skin changes, is applied, and the owner hears of it, even for the same finish.
    int changes = 0;
    panel->onSkinChanged = [&] { ++changes; };

    auto choose = [] (juce::PopupMenu& m, const juce::String& text) {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            if (it.getItem().text == text && it.getItem().action != nullptr)
                return it.getItem().action(), true;

        return false;
    };

    ASSERT_TRUE (choose (*faceplate, "Japan"));
    EXPECT_EQ (skin.finish, 9);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (screenPalette().screenAccent, flagPrimaryColour (9));

    ASSERT_TRUE (choose (*faceplate, "Graphite"));
    EXPECT_EQ (skin.finish, 2);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (screenPalette().screenAccent, ScreenPalette::metal().screenAccent);

    ASSERT_TRUE (choose (*meters, "Warm"));
    EXPECT_EQ (skin.vu, 0);
    EXPECT_EQ (skin.finish, 2);
    EXPECT_EQ (panel->getVuScreen().dialImage, loadImage ("vu-warm.png"));
    EXPECT_EQ (changes, 3);
}

TEST_F (PanelTest, RightClicksOpenTheMenuOnThePlateAndTheDial)
{
    press ({ 640, 40 });
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a left click opens nothing";

    press ({ 640, 40 }, right);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    auto& dial = panel->getDialScreen();
    dial.mouseDown (mouseEvent (dial, { 300, 40 }, { 300, 40 }, right));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_FALSE (dial.isDragging());
    pumpMessagesFor (50);
}

TEST_F (PanelTest, PaintsThePlateTheHeldPatchAndTheLamps)
{
    panel->setVolume (0.8f);
    const auto plate = loadImage ("plate-silver.jpg");
    const auto pressed = loadImage ("pressed-silver.jpg");
    ASSERT_EQ (plate.getWidth(), 2560);
    ASSERT_EQ (pressed.getWidth(), 2400);

    auto image = snapshot();
    const auto tolerance = 14;

    // Around the screens and controls the plate shows as it is.
    for (const auto p : { juce::Point<int> (20, 20), { 640, 30 }, { 700, 210 }, { 20, 400 }, { 1260, 620 }, { 900, 520 }, { 1060, 200 } })
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), averaged (plate, p), tolerance)) << p.toString();

    // Unlit lamps are the plate; a lit one is amber, brightest at its centre.
    EXPECT_TRUE (near (image.getPixelAt (560, 523), averaged (plate, { 560, 523 }), tolerance));
    click (buttonCentre (4));
    ASSERT_TRUE (player.isShuffle());
    image = snapshot();
    auto amber = [] (juce::Colour c) { return c.getRed() > 220 && c.getGreen() > 130 && c.getBlue() + 60 < c.getGreen(); };
    const auto lamp = image.getPixelAt (560, 523), rim = image.getPixelAt (562, 523);
    EXPECT_TRUE (amber (lamp)) << lamp.toDisplayString (false);
    EXPECT_TRUE (amber (rim)) << rim.toDisplayString (false);
    EXPECT_GT (lamp.getBlue(), rim.getBlue() + 40) << "the core is paler in the middle";
    EXPECT_TRUE (near (image.getPixelAt (640, 523), averaged (plate, { 640, 523 }), tolerance));

    // A held button shows the pressed picture in place, faded into the plate at the edges.
    const auto centre = buttonCentre (1).toInt();
    press (buttonCentre (1));
    image = snapshot();
    const auto inPressed = juce::Point<int> (centre.x - 40, centre.y - 508);
    EXPECT_TRUE (near (image.getPixelAt (centre.x, centre.y), averaged (pressed, inPressed), tolerance));
    EXPECT_TRUE (near (image.getPixelAt (centre.x - 30, centre.y + 12), averaged (pressed, inPressed + juce::Point<int> (-30, 12)), tolerance));
    EXPECT_TRUE (near (image.getPixelAt (176 - 34 - 6, centre.y), averaged (plate, { 176 - 34 - 6, centre.y }), tolerance)) << "outside the patch";
    release ({ 900, 40 });
    image = snapshot();
    EXPECT_TRUE (near (image.getPixelAt (centre.x, centre.y), averaged (plate, centre), tolerance)) << "released: the plate again";
}

TEST_F (PanelTest, TheRepeatOneMarkAndTheKnobPointer)
{
    const auto plate = loadImage ("plate-silver.jpg");
    const juce::Rectangle<int> mark (653, 564, 14, 16);

    auto markShows = [&] {
        const auto image = snapshot();

        for (int y = mark.getY(); y < mark.getBottom(); ++y)
            for (int x = mark.getX(); x < mark.getRight(); ++x)
                if (near (image.getPixelAt (x, y), { 16, 16, 18 }, 20) && ! near (averaged (plate, { x, y }), { 16, 16, 18 }, 40))
                    return true;

        return false;
    };

    EXPECT_FALSE (markShows());
    player.cycleRepeat();
    EXPECT_FALSE (markShows()) << "repeat all: the lamp alone";
    player.cycleRepeat();
    EXPECT_TRUE (markShows()) << "repeat one";

    // The pointer runs from -135 degrees at silence to +135 at full, 0 straight up.
    for (const auto volume : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
    {
        SCOPED_TRACE (volume);
        panel->setVolume (volume);
        const auto image = snapshot();

        auto at = [&] (float degrees, float radius) {
            const auto a = juce::degreesToRadians (degrees);
            return juce::Point<float> (Panel::knobX + radius * std::sin (a), Panel::knobY - radius * std::cos (a)).toInt();
        };

        const auto angle = volume * 270.0f - 135.0f;

        for (const auto radius : { 30.0f, 40.0f, 48.0f })
        {
            const auto on = at (angle, radius);
            EXPECT_TRUE (near (image.getPixelAt (on.x, on.y), { 18, 18, 20 }, 40)) << on.toString() << " " << image.getPixelAt (on.x, on.y).toDisplayString (false);
        }

        const auto off = at (angle + 25.0f, 40.0f);
        EXPECT_TRUE (near (image.getPixelAt (off.x, off.y), averaged (plate, off), 14)) << off.toString();
    }
}

class PanelTimerTest : public PanelTest
{
protected:
    void TearDown() override
    {
        if (panel != nullptr && panel->isOnDesktop())
            panel->removeFromDesktop();
    }

    /** Runs the window's paints until everything asked for so far has been painted. */
    void flushPaints()
    {
        panel->markerSeen = false;
        panel->repaint (panel->marker);

        const auto ok = pumpMessagesUntil (
            [&] {
                if (auto* peer = panel->getPeer())
                    peer->performAnyPendingRepaintsNow();

                return panel->markerSeen;
            },
            10000);

        ASSERT_TRUE (ok) << "the window never painted";
    }

    /** One tick and the names of the screens it repainted. */
    std::vector<std::string> tick()
    {
        flushPaints();

        for (auto& a : panel->areas)
            a.painted = false;

        panel->exposed = false;
        panel->tick();
        flushPaints();

        // The whole window was exposed meanwhile, at a moment of the display server's: this tick's
        // repaints cannot be told apart, so it shows as everything.
        if (panel->exposed)
            return { "exposed" };

        std::vector<std::string> painted;

        for (auto& a : panel->areas)
            if (a.painted)
                painted.push_back (a.name);

        return painted;
    }

    void setSpectrum (float dB)
    {
        auto& s = panel->getSpectrumScreen();
        s.bandLevels.fill (-70.0f);
        s.bandPeaks.fill (-70.0f);
        s.bandHolds.fill (0.0f);
        s.bandLevels[5] = dB;
    }

    using Names = std::vector<std::string>;

    /** A tick repaints exactly these, unless an exposure hid what it did. */
    void expectTick (const Names& expected)
    {
        const auto painted = tick();

        if (painted != Names { "exposed" })
        {
            EXPECT_EQ (painted, expected);
        }
    }
};

TEST_F (PanelTimerTest, TheWindowsRefreshDrivesTheTicksAtMostSixtyASecond)
{
    panel->setTickedByDisplay (true);
    panel->addToDesktop (0);
    panel->setVisible (true);

    const auto first = panel->getTickCount();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->getTickCount() >= first + 11; }, 10000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 10 * Panel::minTickMs);
}

TEST_F (PanelTimerTest, StopsRepaintingAfterOneIdleTick)
{
    // Without a window it only counts, and does not even look at what moves.
    panel->tick();
    EXPECT_EQ (panel->getTickCount(), 1);
    EXPECT_FALSE (panel->isWaitingIdle());

    panel->addToDesktop (0);
    panel->setVisible (true);
    ASSERT_TRUE (panel->isShowing());

    // The display server exposes a newly mapped window, which repaints all of it, at a moment of
    // its own: wait for that second whole paint (it may also merge with the first, so not long).
    int wholePaints = 0;
    pumpMessagesUntil (
        [&] {
            if (auto* peer = panel->getPeer())
                peer->performAnyPendingRepaintsNow();

            if (std::all_of (panel->areas.begin(), panel->areas.end(), [] (const auto& a) { return a.painted; }))
            {
                ++wholePaints;

                for (auto& a : panel->areas)
                    a.painted = false;
            }

            return wholePaints >= 2;
        },
        3000);

    // Silence: one tick repaints the meters (and the dial for the first position), then nothing.
    // (The display server's first exposure of the new window may still repaint it all then.)
    expectTick ({ "vu", "dial", "spectrum" });
    EXPECT_TRUE (panel->isWaitingIdle());
    expectTick (Names {});

    // Something moves: every tick repaints the meters, the dial every second tick.
    setSpectrum (-20.0f);
    expectTick (Names { "vu", "dial", "spectrum" });
    EXPECT_FALSE (panel->isWaitingIdle());
    setSpectrum (-30.0f);
    expectTick (Names { "vu", "spectrum" });

    // Settled again: one last repaint with the info screen's sixth tick, then nothing.
    setSpectrum (-70.0f);
    EXPECT_EQ (panel->getTickCount(), 5);
    expectTick (Names { "vu", "info", "dial", "spectrum" });

    auto ticksUpTo = [&] (int count) {
        Names painted;

        while (panel->getTickCount() < count)
            for (auto& name : tick())
                if (name != "exposed")
                    painted.push_back (name);

        return painted;
    };

    EXPECT_EQ (ticksUpTo (12), Names {}) << "the info screen's readouts stand still too";

    // A live readout that changes while all else stands still shows on the next sixth tick.
    EngineProbe::meter (engine()).shortTerm = -20.0f;
    EXPECT_EQ (ticksUpTo (17), Names {});
    EXPECT_EQ (ticksUpTo (18), Names { "info" });
    EXPECT_EQ (ticksUpTo (24), Names {});

    // A second of stillness slows the ticks; something moving, or a wake, brings them back.
    EXPECT_FALSE (panel->isTickingSlowly());
    ticksUpTo (90);
    EXPECT_TRUE (panel->isTickingSlowly());
    setSpectrum (-20.0f);
    expectTick (Names { "vu", "spectrum" });
    EXPECT_FALSE (panel->isTickingSlowly());
    setSpectrum (-70.0f);
    ticksUpTo (180);
    EXPECT_TRUE (panel->isTickingSlowly());
    panel->wake();
    EXPECT_FALSE (panel->isTickingSlowly());

    // Hidden, nothing is repainted or looked at.
    panel->setVisible (false);
    setSpectrum (-20.0f);
    panel->tick();
    EXPECT_TRUE (panel->isWaitingIdle());
}
} // namespace
