/*
 * Measures pictures for the tests: mean brightness in or around a rectangle, and how far two
 * pictures differ over an area. The functions read pixels through read-only bitmap data and keep
 * no state. The brightness functions clip to the picture and return -1 when no pixel is left. The
 * two comparisons don't clip, so the area, moved by each origin, must lie inside both pictures.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace ovrintest::art
{
/** Mean brightness (0..255, Rec. 601 weights) over the picture pixels of a rectangle. */
inline double meanLuma (const juce::Image& image, juce::Rectangle<int> area)
{
    // Pixel reads below aren't range-checked here, so the area is clipped first. Real means lie in
    // 0..255, which leaves -1 free to mean "nothing measured".
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return -1.0;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            sum += 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
        }

    return sum / (double) (area.getWidth() * area.getHeight());
}

/** Mean brightness of the band between a rectangle grown by a gap and grown by gap + margin. */
inline double meanLumaAround (const juce::Image& image, juce::Rectangle<int> inner, int gap, int margin)
{
    // A 10 x 10 rectangle with gap 2 and margin 3 gives a 14 x 14 hole in a 20 x 20 band: 400 -
    // 196 = 204 pixels are averaged.
    const auto hole = inner.expanded (gap);
    const auto band = hole.expanded (margin).getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    int count = 0;

    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
        {
            if (hole.contains (x, y))
                continue;

            const auto c = data.getPixelColour (x, y);
            sum += 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
            // Counted rather than worked out from the sizes, because clipping at the picture's
            // edge can take away part of the band.
            ++count;
        }

    return count > 0 ? sum / count : -1.0;
}

/** Mean absolute difference per channel between two pictures over an area of both. */
inline double meanDifference (const juce::Image& a, juce::Point<int> originA, const juce::Image& b, juce::Point<int> originB, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // The area is relative to both origins, so one loop can compare a strip at (0, 0) with
            // its place in a larger picture.
            const auto ca = da.getPixelColour (originA.x + x, originA.y + y);
            const auto cb = db.getPixelColour (originB.x + x, originB.y + y);
            sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                   + std::abs (ca.getBlue() - cb.getBlue());
        }

    // Three channels per pixel: over 10 pixels, one that is off by 30 in red alone gives 30 / 30 =
    // 1. The area must not be empty, as its size is the divisor.
    return sum / (3.0 * (double) (area.getWidth() * area.getHeight()));
}

/** Pixels of an area that differ at all between two pictures. */
inline int countDifferentPixels (const juce::Image& a, juce::Point<int> originA, const juce::Image& b, juce::Point<int> originB, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int count = 0;

    // Compares exactly, with no tolerance: one step in one channel makes a pixel count, which
    // suits freshly drawn pictures but not compressed ones.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (da.getPixelColour (originA.x + x, originA.y + y) != db.getPixelColour (originB.x + x, originB.y + y))
                ++count;

    return count;
}
} // namespace ovrintest::art
