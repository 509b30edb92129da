#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace ovrinplayer
{
/** The paths opened from the command line and later launches, gathered into batches: arrivals
    less than collectMs apart go to the player as one batch, and a batch plays its first file
    unless it came within soonMs of the one before, when it only appends. Message thread only.
*/
class OpenBatch
{
public:
    /** Milliseconds on a counter that only moves forward (the framework's by default). */
    using Clock = std::function<juce::uint32()>;

    struct Batch
    {
        juce::StringArray paths;
        bool play = false;
    };

    static constexpr int collectMs = 300;
    static constexpr juce::uint32 soonMs = 2000;

    explicit OpenBatch (Clock clockToUse = {})
        : clock (clockToUse != nullptr ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
    {
    }

    /** Adds paths to the batch; gives the number the delivery collectMs later must bring. */
    int add (const juce::StringArray& paths)
    {
        pending.addArray (paths);
        return ++generation;
    }

    /** The batch, when nothing arrived since the given addition and it holds any paths. */
    std::optional<Batch> take (int forGeneration)
    {
        if (forGeneration != generation || pending.isEmpty())
            return {};

        const auto now = clock();
        Batch batch { std::move (pending), lastDelivery == 0 || now - lastDelivery > soonMs };
        pending.clear();
        return batch;
    }

    /** The player has taken the batch; the next one counts from now. */
    void delivered() { lastDelivery = clock(); }

    /** Whatever was not delivered yet, as it stands (on the way out). */
    juce::StringArray takeAll()
    {
        auto all = std::move (pending);
        pending.clear();
        return all;
    }

    /** Paths that join the batch without waiting for a delivery of their own. */
    void keep (const juce::StringArray& paths) { pending.addArray (paths); }

private:
    Clock clock;
    juce::StringArray pending;
    int generation = 0;
    juce::uint32 lastDelivery = 0;
};
} // namespace ovrinplayer
