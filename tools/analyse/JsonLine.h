#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::analyse
{
/** One JSON object on one line, with its fields in the order they were added. */
class JsonLine
{
public:
    void add (const juce::String& name, const juce::var& value);
    juce::String toString() const;

private:
    juce::String text;
};
} // namespace ovrinplayer::analyse
