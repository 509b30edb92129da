/*
 * Builds a JSON object as text: add() appends pairs to a body without braces, and toString() wraps
 * it, giving {} when nothing was added.
 */
#include "JsonLine.h"

namespace ovrinplayer::analyse
{
void JsonLine::add (const juce::String& name, const juce::var& value)
{
    if (text.isNotEmpty())
        text << ",";

    text << juce::JSON::toString (name) << ":";

    if (value.isDouble() && ! std::isfinite ((double) value))
        text << "null"; // JSON has no infinities
    else
        text << juce::JSON::toString (value, true);
}

juce::String JsonLine::toString() const
{
    return "{" + text + "}";
}
} // namespace ovrinplayer::analyse
