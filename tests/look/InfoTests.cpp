#include "LookTestSupport.h"

#include <look/HeatFormLook.h>
#include <look/Info.h>

#include "support/MessagePump.h"

#include "support/StandInOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace looktest;

ovrin::Info::Maker testMaker (const juce::String& description = "A maker of careful audio software, with a short line about itself.")
{
    return { "https://maker.example/", "maker.example", description };
}

// Looks only at direct children and returns the first button with exactly this text, or null if
// there is none.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text)
                return button;

    return nullptr;
}

// A single left click without a drag, at a position relative to the component. The press position
// and time equal the current ones, and the event goes straight to mouseDown without involving the
// desktop's real mouse.
juce::MouseEvent pressAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

class InfoTest : public testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }

    // Outlives the panels, which are locals of the test bodies and only point to it.
    ovrin::HeatFormLook form;
};

TEST_F (InfoTest, CardShowsBadgeBrandSiteDescriptionAndProduct)
{
    ovrin::Info info ("Ovrin Music Player", "0.1.2", testMaker());
    info.setLook (&form);
    info.setBounds (0, 0, 800, 500);

    const auto with = snapshot (info);
    const auto card = info.getCard().toNearestInt();

    // With no product, label or description, the remaining text shows what the panel draws by
    // itself and where the lines move.
    ovrin::Info empty ("", "", { "https://maker.example/", "", "" });
    empty.setLook (&form);
    empty.setBounds (0, 0, 800, 500);
    const auto without = snapshot (empty);

    // Card 580 x 300 in the middle; inner area from (card x + 34, card y + 26).
    EXPECT_EQ (card, juce::Rectangle<int> (110, 100, 580, 300));
    // In a window of 800 x 500 the card starts at (110, 100), so the inner area starts at (144,
    // 126). It is 580 - 2 * 34 = 512 wide, which is the width of the first text line.
    const auto ix = card.getX() + 34, iy = card.getY() + 26;
    const juce::Rectangle<int> badge (ix, iy, 64, 64), brand (ix + 78, iy + 4, 400, 30), site (ix + 78, iy + 34, 400, 30),
        firstLine (ix, iy + 80, 512, 20);

    const auto dark = [] (juce::Colour c) { return brightness (c) < 80.0f; };
    // The accent of the form look has red 143 and blue 0. Grey text has almost equal channels, so
    // it does not count however dark it is.
    const auto accentText = [] (juce::Colour c) { return c.getRed() - c.getBlue() > 60 && brightness (c) < 150.0f; };

    EXPECT_GT (countPixels (with, badge, [] (juce::Colour c) { return c.getSaturation() > 0.3f || brightness (c) < 90.0f; }), 200);
    EXPECT_GT (countPixels (with, brand, dark), 50);
    EXPECT_GT (countPixels (with, site, accentText), 30);
    EXPECT_GT (countPixels (with, firstLine, dark), 100) << "the description in ink";

    // Without a description the product line, in the muted colour, moves up into its place.
    EXPECT_EQ (countPixels (without, site, accentText), 0);
    EXPECT_EQ (countPixels (without, firstLine, dark), 0);
    // The muted grey has a brightness near 112, so it passes this limit of 150 but not the limit
    // of 80 for dark ink checked just before.
    EXPECT_GT (countPixels (without, firstLine, [] (juce::Colour c) { return brightness (c) < 150.0f; }), 30);
    EXPECT_GT (countPixels (without, brand, dark), 50) << "the brand line is the product's own";

    // Outside the card the window is dimmed.
    EXPECT_LT (brightness (with.getPixelAt (20, 20)), 70.0f);
}

TEST_F (InfoTest, CardGrowsWithALongDescriptionAndStaysWithinSmallWindows)
{
    const auto longText = juce::String::repeatedString ("A maker of careful audio software that writes a great deal about itself. ", 12);

    ovrin::Info shortInfo ("P", "1", testMaker());
    ovrin::Info longInfo ("P", "1", testMaker (longText));
    shortInfo.setBounds (0, 0, 800, 900);
    longInfo.setBounds (0, 0, 800, 900);

    EXPECT_FLOAT_EQ (shortInfo.getCard().getHeight(), 300.0f);
    EXPECT_GT (longInfo.getCard().getHeight(), 340.0f);

    // The buttons end 26 above the card's bottom, "VISIT THE SITE" on the right.
    for (auto* info : { &shortInfo, &longInfo })
    {
        // For the short card, which ends at x 690, VISIT THE SITE spans 476 to 656 and CLOSE spans
        // 354 to 464.
        const auto card = info->getCard();
        auto* visit = findButton (*info, "VISIT THE SITE");
        auto* close = findButton (*info, "CLOSE");
        ASSERT_NE (visit, nullptr);
        ASSERT_NE (close, nullptr);
        EXPECT_EQ (visit->getBottom(), juce::roundToInt (card.getBottom() - 26.0f));
        EXPECT_EQ (visit->getRight(), juce::roundToInt (card.getRight() - 34.0f));
        EXPECT_EQ (visit->getWidth(), 180);
        EXPECT_EQ (close->getRight(), visit->getX() - 12);
        EXPECT_EQ (close->getWidth(), 110);
    }

    // Any size paints, down to a panel smaller than the card's margins.
    for (const auto size : { juce::Point<int> (30, 30), juce::Point<int> (1, 1), juce::Point<int> (120, 80) })
    {
        // The same panel is resized again and again, so the layout is also exercised when
        // shrinking. Subtracting the margins from such small sizes must not give a button a
        // negative width.
        longInfo.setBounds (0, 0, size.x, size.y);
        EXPECT_TRUE (snapshot (longInfo).isValid());
        EXPECT_GE (findButton (longInfo, "CLOSE")->getWidth(), 0);
    }
}

TEST_F (InfoTest, WithoutAFormLookTheCardIsADarkMetalPlate)
{
    ovrin::Info info ("Ovrin Music Player", "0.1.2", testMaker());
    info.setBounds (0, 0, 800, 500);
    const auto metal = snapshot (info);
    info.setLook (&form);
    const auto formed = snapshot (info);
    info.setLook (nullptr);

    // A plain stretch of the card right of the badge row's text.
    const juce::Rectangle<int> plain (560, 110, 100, 10);
    // The brightest pixel of the strip is tested, so no text or highlight may reach into it.
    EXPECT_LT (maxBrightness (metal, plain), 90.0f);
    EXPECT_GT (brightness (formed.getPixelAt (600, 115)), 170.0f);

    // Screws near the corners: small knobs with a light cap and a dark hub on the even plate.
    const auto contrast = [&] (juce::Point<int> centre) {
        // The difference between the lightest and darkest pixel of a 9 x 9 box. A screw has both
        // light and dark parts, while even metal gives a small value, as the check at (400, 300)
        // confirms.
        const auto box = juce::Rectangle<int> (9, 9).withCentre (centre);
        float least = 255.0f;

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                least = juce::jmin (least, brightness (metal.getPixelAt (x, y)));

        return maxBrightness (metal, box) - least;
    };

    // The centres lie 13 px inside the card's corners: 110 + 13 = 123 and 690 - 13 = 677 across,
    // 113 and 387 down.
    for (const auto screw : { juce::Point<int> (123, 113), juce::Point<int> (677, 113), juce::Point<int> (123, 387), juce::Point<int> (677, 387) })
        EXPECT_GT (contrast (screw), 60.0f) << screw.toString();

    EXPECT_LT (contrast ({ 400, 300 }), 30.0f);
}

TEST_F (InfoTest, ClickOutsideTheCardOrOnCloseHidesIt)
{
    ovrin::Info info ("Ovrin Music Player", "0.1.2", testMaker());
    info.setBounds (0, 0, 800, 500);
    EXPECT_FALSE (info.isVisible()) << "hidden until the owner shows it";

    info.setVisible (true);
    // The card covers x 110 to 690 and y 100 to 400, so this point is on it and (50, 250) is to
    // its left.
    info.mouseDown (pressAt (info, { 400.0f, 150.0f }));
    EXPECT_TRUE (info.isVisible()) << "a click on the card";

    info.mouseDown (pressAt (info, { 50.0f, 250.0f }));
    EXPECT_FALSE (info.isVisible());

    info.setVisible (true);
    auto* close = findButton (info, "CLOSE");
    ASSERT_NE (close, nullptr);
    // The click is posted as a message and not handled within this call, so the panel hides only
    // once messages are pumped.
    close->triggerClick();
    EXPECT_TRUE (ovrintest::pumpMessagesUntil ([&] { return ! info.isVisible(); }, 5000));
}

TEST_F (InfoTest, OnAScaledDisplayTheContentIsRenderedAtTheDevicesResolution)
{
    ovrin::Info info ("Ovrin Music Player", "0.1.2", testMaker());
    info.setLook (&form);
    info.setBounds (0, 0, 400, 340);

    // Painted at 1.5 the text keeps its detail instead of being an enlarged 1x picture.
    const auto sharp = info.createComponentSnapshot (info.getLocalBounds(), true, 1.5f);
    const auto once = info.createComponentSnapshot (info.getLocalBounds(), true, 1.0f);
    const auto enlarged = once.rescaled (sharp.getWidth(), sharp.getHeight(), juce::Graphics::lowResamplingQuality);

    ASSERT_EQ (sharp.getWidth(), 600);
    EXPECT_FALSE (samePixels (sharp, enlarged, 8));
    EXPECT_TRUE (samePixels (info.createComponentSnapshot (info.getLocalBounds(), true, 1.0f), once)) << "back at 1x, the same as before";
}

/** A stand-in opener first on PATH that records what each run was handed. */
class InfoSiteTest : public InfoTest
{
protected:
    void SetUp() override
    {
        InfoTest::SetUp();
        ASSERT_TRUE (opener.isReady());
    }

    ovrintest::StandInOpener opener;
};

TEST_F (InfoSiteTest, VisitTheSiteHandsTheAddressWithTheProductToTheOpener)
{
    ovrin::Info info ("My Music BOX  Two", "0.1.2", testMaker());
    info.setBounds (0, 0, 800, 500);
    info.setVisible (true);

    auto* visit = findButton (info, "VISIT THE SITE");
    ASSERT_NE (visit, nullptr);
    EXPECT_TRUE (visit->getToggleState()) << "the lit, primary button";
    EXPECT_EQ (visit->getTooltip(), "Open maker.example in the browser");

    // The product name is put in lower case and each space becomes a dash, so the double space in
    // the name gives two dashes.
    const juce::String expected ("https://maker.example/?utm_source=plugin&utm_medium=my-music-box--two&utm_campaign=info");
    EXPECT_EQ (info.siteLink(), expected);

    visit->triggerClick();
    EXPECT_EQ (opener.waitForLines (1), juce::StringArray (expected));
    EXPECT_TRUE (info.isVisible()) << "visiting leaves the panel open";
}

TEST_F (InfoSiteTest, OnlyAWebAddressIsEverHandedOver)
{
    // These go first. If one of them were handed over, its line would be in the record and the
    // comparison with the single expected line would fail.
    for (const auto* address : { "file:///etc/passwd", "--help", "javascript:alert(1)", "" })
    {
        ovrin::Info refused ("P", "1", { address, "x", "y" });
        refused.openSite();
    }

    ovrin::Info plain ("P", "1", { "http://maker.example/", "maker.example", "y" });
    plain.openSite();

    const juce::String expected ("http://maker.example/?utm_source=plugin&utm_medium=p&utm_campaign=info");
    EXPECT_EQ (opener.waitForLines (1), juce::StringArray (expected));
}

TEST (InfoMaker, TheBuildSuppliesAWebAddressAndTexts)
{
    const auto maker = ovrin::Info::Maker::ofBuild();
    EXPECT_TRUE (maker.siteAddress.startsWith ("https://") || maker.siteAddress.startsWith ("http://")) << maker.siteAddress;
    // The link is made by appending "?utm_source=..." directly to the address, which is why the
    // slash has to be part of it.
    EXPECT_TRUE (maker.siteAddress.endsWith ("/"));
    EXPECT_TRUE (maker.siteAddress.contains (maker.siteLabel));
    EXPECT_GT (maker.description.length(), 100);
}
} // namespace
