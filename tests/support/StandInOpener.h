#pragma once

#include <juce_core/juce_core.h>

namespace ovrintest
{
/** A stand-in for the desktop's opener (xdg-open), first on PATH while it exists: every run
    appends the arguments it was given, one per line, to a record.
*/
class StandInOpener
{
public:
    StandInOpener();
    ~StandInOpener();

    bool isReady() const noexcept { return ready; }

    /** The lines handed over so far, once there are at least count of them or the time ran out.
        Posted calls keep running meanwhile.
    */
    juce::StringArray waitForLines (int count, int timeoutMs = 10000) const;

private:
    juce::File folder;
    juce::String oldPath;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE (StandInOpener)
};
} // namespace ovrintest
