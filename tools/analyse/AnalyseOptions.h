#pragma once

#include <juce_core/juce_core.h>

namespace ovrinplayer::analyse
{
/** The command line of ovrin-analyse. */
struct AnalyseOptions
{
    juce::StringArray inputs;
    int jobs = 0;
    bool measure = true;
    bool showHelp = false;
    bool showVersion = false;
    juce::String error; // not empty on a usage error

    static AnalyseOptions parse (const juce::StringArray& arguments);
    static juce::String usage();
};
} // namespace ovrinplayer::analyse
