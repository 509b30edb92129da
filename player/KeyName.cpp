/*
 * Turns a key number into text: 0 to 11 major, 12 to 23 minor, so 21 gives "A min".
 */
#include "KeyName.h"

namespace ovrinplayer
{
juce::String keyName (int key)
{
    static const char* const notes[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    if (key < 0 || key > 23)
        return {};

    return juce::String (notes[key % 12]) + (key < 12 ? " maj" : " min");
}
} // namespace ovrinplayer
