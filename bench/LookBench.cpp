// Cost of the drawing kit's painters at the sizes the about panel, the update notice and the
// faceplate use them. Prints figures only.

#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
// The median of several runs, in milliseconds.
double medianMs (int runs, const std::function<void()>& work)
{
    std::vector<double> times;

    // Runs must be at least 1, since an empty list has no middle element to return.
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    // The times are sorted so that one slow run, such as a first one that fills caches, moves to
    // the end and does not shift the result. With an odd count the index is the exact middle: 7
    // runs give index 3, 21 give index 10.
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main()
{
    for (const auto& size : { juce::Point<int> (640, 420), juce::Point<int> (1280, 840), juce::Point<int> (2560, 1272) })
    {
        const auto ms = medianMs (7, [&] { ovrin::makeBrushedTexture (size.x, size.y, ovrin::palette.plate, 1); });
        // Milliseconds times 1.0e6 are nanoseconds: 2.688 ms over the 268800 pixels of 640 x 420
        // would print as 10.0 ns a pixel.
        std::printf ("makeBrushedTexture %dx%d: %.2f ms (%.1f ns a pixel)\n", size.x, size.y, ms, ms * 1.0e6 / (size.x * size.y));
    }

    // One image serves all the painters below, each drawing over what is already there. Every
    // rectangle must fit in 1400 x 900, or clipping would cut the work being timed.
    juce::Image target (juce::Image::ARGB, 1400, 900, true);
    juce::Graphics g (target);

    std::printf ("drawMetalPlate 640x420 at scale 2: %.2f ms\n",
                 medianMs (7, [&] { ovrin::drawMetalPlate (g, { 40.0f, 40.0f, 640.0f, 420.0f }, 14.0f, 2.0f, 5); }));
    std::printf ("drawWell 300x80: %.3f ms\n",
                 medianMs (21, [&] { ovrin::drawWell (g, { 60.0f, 60.0f, 300.0f, 80.0f }, 10.0f, juce::Colour (0xff0b0b0c)); }));
    std::printf ("drawKnob radius 40 with its well: %.3f ms\n",
                 medianMs (21, [&] { ovrin::drawKnob (g, { 300.0f, 300.0f }, 40.0f, 0.5f, true); }));
    std::printf ("drawGlass 1200x150: %.3f ms\n",
                 medianMs (21, [&] { ovrin::drawGlass (g, { 40.0f, 500.0f, 1200.0f, 150.0f }); }));
    std::printf ("drawEmbossedText 14 pt: %.3f ms\n",
                 medianMs (21, [&] { ovrin::drawEmbossedText (g, "Ovrin Music Player 0.1.2", { 40.0f, 700.0f, 400.0f, 24.0f }, 14.0f, juce::Justification::centredLeft, 1.0f, true); }));
    return 0;
}
