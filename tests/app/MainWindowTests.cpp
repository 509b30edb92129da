/*
 * Checks how the player's window gets its size from a requested scale, a design height and the
 * display's work area, and how dragging keeps the proportions of its client area. The scale tests
 * give plain rectangles to a static planning function, so they open no window. The constrainer
 * test takes the frame off each corrected rectangle and compares what remains with 1280 to 636.
 */
#include "app/ClientAspectConstrainer.h"
#include "app/MainWindow.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using ovrinplayer::MainWindow;

TEST (MainWindowScale, FollowsTheRequestWithinTheLimitsOfTheWorkArea)
{
    // Not a number is expected to fall back to scale 1.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const juce::Rectangle<int> full (0, 0, 1920, 1040), small (0, 0, 1366, 728), tiny (0, 0, 528, 306), huge (0, 0, 4000, 3000);

    struct Case
    {
        float requested;
        int design;
        std::optional<juce::Rectangle<int>> area;
        float scale, minScale;
        int width, height;
    };

    // On 1366 x 728 the height decides: 680 / 966 is about 0.704, and 1280 times that is 901. On
    // 528 x 306 the width decides: 512 / 1280 = 0.4, and the lower limit sinks from 0.5 to 0.4
    // with it. Without an area only the fixed limits 0.5 and 1.5 apply.
    const Case cases[] = {
        { 1.0f, 636, full, 1.0f, 0.5f, 1280, 636 },
        { 1.0f, 966, full, 1.0f, 0.5f, 1280, 966 },
        { 1.0f, 966, small, 680.0f / 966.0f, 0.5f, 901, 680 },
        { 1.0f, 636, tiny, 0.4f, 0.4f, 512, 254 },
        { 3.0f, 636, huge, 1.5f, 0.5f, 1920, 954 },
        { 0.1f, 636, full, 0.5f, 0.5f, 640, 318 },
        { nan, 636, full, 1.0f, 0.5f, 1280, 636 },
        { 0.2f, 636, std::nullopt, 0.5f, 0.5f, 640, 318 },
        { 2.0f, 966, std::nullopt, 1.5f, 0.5f, 1920, 1449 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.requested) + " for " + juce::String (c.design) + (c.area ? " on " + c.area->toString() : juce::String (" without a display")));
        const auto plan = MainWindow::planScale (c.requested, c.design, c.area, 0);
        EXPECT_NEAR (plan.scale, c.scale, 1e-4);
        EXPECT_NEAR (plan.minScale, c.minScale, 1e-4);
        EXPECT_EQ (juce::roundToInt (1280.0f * plan.scale), c.width);
        EXPECT_EQ (juce::roundToInt ((float) c.design * plan.scale), c.height);
    }

    // On 1366 x 728 the smallest window the user can drag to is 640 x 483 with the drawer open.
    const auto plan = MainWindow::planScale (1.0f, 966, small, 0);
    EXPECT_EQ (juce::roundToInt (1280.0f * plan.minScale), 640);
    EXPECT_EQ (juce::roundToInt (966.0f * plan.minScale), 483);
}

TEST (MainWindowScale, AWindowThatWouldReachPastTheWorkAreaMovesUpButNotAboveIt)
{
    const juce::Rectangle<int> area (0, 30, 1920, 1050);

    // A window from 200 to 836 ends well above the area's bottom at 1080, so no new top is
    // planned.
    EXPECT_FALSE (MainWindow::planScale (1.0f, 636, area, 200).newTop.has_value());
    // Opening the drawer: 200 + 966 would end below 1080 - 8.
    EXPECT_EQ (MainWindow::planScale (1.0f, 966, area, 200).newTop, std::optional<int> (1080 - 966 - 8));
    // A window placed above the work area's top is not moved up further.
    EXPECT_FALSE (MainWindow::planScale (1.0f, 966, area, 0).newTop.has_value());
}

TEST (ClientAspectConstrainer, KeepsTheProportionsOfTheClientAreaWithoutTheFrame)
{
    juce::Component window;
    ovrinplayer::ClientAspectConstrainer constrainer (window);
    constrainer.setSizeLimits (640, 318, 1920, 954);
    constrainer.setFixedAspectRatio (1280.0 / 636.0);

    // The frame takes 24 pixels above and 2 on each other side, so the previous 1284 x 662 holds a
    // client area of 1280 x 636.
    const juce::BorderSize<int> frame (24, 2, 2, 2);
    const juce::Rectangle<int> previous (100, 100, 1284, 662), limits (0, 0, 4000, 3000);

    struct Case
    {
        juce::Rectangle<int> dragged;
        bool right, bottom;
    };

    const Case cases[] = {
        { { 100, 100, 1004, 662 }, true, false }, // narrower
        { { 100, 100, 1284, 500 }, false, true }, // lower
        { { 100, 100, 3000, 2000 }, true, true }, // past the maximum
        { { 100, 100, 300, 200 }, true, true },   // past the minimum
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dragged.toString());
        auto bounds = c.dragged;
        // The last four flags name the dragged edges, with the bottom before the right.
        constrainer.checkFramedBounds (frame, bounds, previous, limits, false, false, c.bottom, c.right);

        const auto client = frame.subtractedFrom (bounds);
        // Whole pixels cannot meet the ratio exactly, hence the tolerance.
        EXPECT_NEAR ((double) client.getWidth() / client.getHeight(), 1280.0 / 636.0, 0.01) << client.toString();
        EXPECT_GE (client.getWidth(), 640);
        EXPECT_LE (client.getWidth(), 1920);
        // The frame must come back unscaled: 2 + 2 pixels across and 24 + 2 down.
        EXPECT_EQ (bounds.getWidth() - client.getWidth(), 4);
        EXPECT_EQ (bounds.getHeight() - client.getHeight(), 26);
    }

    // Without a native window the rectangles are the client area itself.
    auto bounds = juce::Rectangle<int> (0, 0, 1000, 1000);
    constrainer.checkBounds (bounds, bounds, limits, false, false, true, true);
    EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 1280.0 / 636.0, 0.01) << bounds.toString();
}
} // namespace
