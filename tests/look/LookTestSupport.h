/*
 * Paints into an off-screen image over a known plain fill and measures the pixels that come out. A
 * snapshot goes through the painting helper, which starts from a canvas, so tests can tell drawn
 * pixels from untouched ones by the fill.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace looktest
{
inline juce::Image canvas (int width, int height, juce::Colour fill = juce::Colour (0xff808080))
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics (image).fillAll (fill);
    return image;
}

// The callback runs before this returns, so it may capture the caller's locals by reference.
inline juce::Image painted (int width, int height, const std::function<void (juce::Graphics&)>& paint, juce::Colour fill = juce::Colour (0xff808080))
{
    auto image = canvas (width, height, fill);
    juce::Graphics g (image);
    paint (g);
    return image;
}

/** The component as it paints itself, children included, over a plain background. */
inline juce::Image snapshot (juce::Component& component, juce::Colour fill = juce::Colour (0xff808080))
{
    // Passing true ignores the component's own alpha. The image takes the component's size, so
    // that must be set first.
    return painted (
        component.getWidth(),
        component.getHeight(),
        [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); },
        fill);
}

inline float brightness (juce::Colour c)
{
    // A plain mean from 0 to 255 that ignores alpha: the default fill gives 128.
    return (float) (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

/** Red well above blue, as the amber and yellow lights are. */
inline bool isAmber (juce::Colour c, int margin = 60)
{
    // With the default margin red must exceed blue by more than 60 and green by more than 30, so
    // pure red fails and yellow passes.
    return c.getRed() - c.getBlue() > margin && c.getGreen() - c.getBlue() > margin / 2;
}

inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    // Parts outside the image are dropped, so an area that misses it entirely counts 0, just like
    // one without matches.
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;

    return count;
}

inline float maxBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    // This is also the result for an area that misses the image.
    float best = 0.0f;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, brightness (image.getPixelAt (x, y)));

    return best;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tolerance = 0)
{
    if (a.getBounds() != b.getBounds())
        return false;

    // An area that misses both images leaves nothing to compare and gives true.
    area = area.getIntersection (a.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);

            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance || std::abs (p.getAlpha() - q.getAlpha()) > tolerance)
                return false;
        }

    return true;
}

// An integer as third argument is the tolerance here, applied per channel and to alpha too.
inline bool samePixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    return samePixels (a, b, a.getBounds(), tolerance);
}
} // namespace looktest
