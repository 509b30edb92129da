/*
 * Applies the base class's ratio and size checks to the client area by taking the frame off the
 * rectangles, checking, and putting the frame back. The override finds out whether the rectangles
 * include a frame and passes its border, or an empty one, to the framed version, which does the
 * work.
 */
#include "ClientAspectConstrainer.h"

namespace ovrinplayer
{
ClientAspectConstrainer::ClientAspectConstrainer (juce::Component& w)
    : window (w)
{
}

void ClientAspectConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                           const juce::Rectangle<int>& previous,
                                           const juce::Rectangle<int>& limits,
                                           bool isStretchingTop,
                                           bool isStretchingLeft,
                                           bool isStretchingBottom,
                                           bool isStretchingRight)
{
    // Stays zero without a peer, with an unknown frame or when previous equals the window's
    // bounds; the rectangles are then checked as they are.
    juce::BorderSize<int> border;

    // Rectangles that differ from the window's own bounds describe the native window with its frame.
    if (auto* peer = window.getPeer(); peer != nullptr && previous != window.getBounds())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = *frame;

    checkFramedBounds (border, bounds, previous, limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
}

void ClientAspectConstrainer::checkFramedBounds (juce::BorderSize<int> border,
                                                 juce::Rectangle<int>& bounds,
                                                 const juce::Rectangle<int>& previous,
                                                 const juce::Rectangle<int>& limits,
                                                 bool isStretchingTop,
                                                 bool isStretchingLeft,
                                                 bool isStretchingBottom,
                                                 bool isStretchingRight)
{
    // With a border of 30 at the top and 5 elsewhere, bounds of 1290 x 1001 give a client of 1280
    // x 966.
    auto client = border.subtractedFrom (bounds);

    // The qualified name is needed: a plain checkBounds would reach the override and recurse
    // without end. All three rectangles lose the same border, so they stay comparable.
    juce::ComponentBoundsConstrainer::checkBounds (client,
                                                   border.subtractedFrom (previous),
                                                   border.subtractedFrom (limits),
                                                   isStretchingTop,
                                                   isStretchingLeft,
                                                   isStretchingBottom,
                                                   isStretchingRight);

    bounds = border.addedTo (client);
}
} // namespace ovrinplayer
