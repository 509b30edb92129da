#include "MusicalKey.h"

namespace ovrinplayer
{
namespace
{
    bool isKey (int key) { return key >= 0 && key <= 23; }

    /** The wheel's hour, 1 to 12: a step of a fifth per hour, C major and A minor at 8. */
    int wheelHour (int key)
    {
        const bool major = key < 12;
        const auto n = ((key % 12) * 7 + (major ? 8 : 5)) % 12;
        return n == 0 ? 12 : n;
    }
} // namespace

juce::String keyName (int key)
{
    static const char* const notes[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    if (! isKey (key))
        return {};

    return juce::String (notes[key % 12]) + (key < 12 ? " maj" : " min");
}

juce::String keyWheelCode (int key)
{
    if (! isKey (key))
        return {};

    return juce::String (wheelHour (key)) + (key < 12 ? "B" : "A");
}

int keyWheelOrder (int key)
{
    if (! isKey (key))
        return 99;

    return wheelHour (key) * 2 + (key < 12 ? 1 : 0);
}
} // namespace ovrinplayer
