#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace ovrinplayer
{
/** What the measurement pass needs of the thread that runs it: the readers, the exit request
    and the current track, so that a pass over one track gives way when another becomes current.
    The pass asks before every block: first exitRequested, then isPriorityPending, and only when
    that is true isPriorityTrack.
*/
class MeasureHost
{
public:
    virtual ~MeasureHost() = default;

    /** The formats the pass opens files with; used on the host's thread only. */
    virtual juce::AudioFormatManager& getFormatManager() = 0;

    /** True once the thread has been asked to stop. */
    virtual bool exitRequested() const = 0;

    /** A cheap, lock-free look: has a track been made current since the host last chose a job? */
    virtual bool isPriorityPending() const = 0;

    /** Under the host's lock: is this (compared by owner) the current track? */
    virtual bool isPriorityTrack (const std::weak_ptr<const void>& track) = 0;
};
} // namespace ovrinplayer
