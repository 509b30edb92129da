#pragma once

#include "analysis/AnalysisCache.h"
#include "analysis/MeasureHost.h"

#include "Track.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace ovrinplayer
{
/** The background thread that fills in what needs a track's file opened: the cover, the tags and
    length, and the measurements, the current track always first. Results are applied to the track
    on the message thread and announced through the callback; measurements are remembered in the
    analysis cache, so an unchanged file is measured once.
*/
class AnalysisWorker : public juce::Thread,
                       public MeasureHost
{
public:
    using TrackCallback = std::function<void (const std::shared_ptr<Track>&)>;

    enum class JobKind
    {
        none = 0,
        cover = 1,
        tags = 2,
        analysis = 3
    };

    using Job = std::pair<std::weak_ptr<Track>, JobKind>;

    /** Starts the thread at low priority; the cache is read by the first analysis job. The clock
        times the cache's saves (the framework's millisecond counter by default).
    */
    AnalysisWorker (const juce::File& cacheFile, TrackCallback onTrackChanged, AnalysisCache::Clock clock = {});
    /** Stops the thread and, when it stopped within the shutdown patience (10 s), saves the cache.
        A thread held up longer by a slow read is still waited for, never killed, and the cache is
        then left unsaved.
    */
    ~AnalysisWorker() override;

    /** Queues the tags and analysis jobs of a newly added track. Message thread. */
    void enqueue (const std::shared_ptr<Track>& track);
    /** The track just became current: its cover, tags and analysis (or, measured before, its
        waveform again) come before anything queued.
    */
    void requestPriority (const std::shared_ptr<Track>& track);
    /** Off for a run that must leave no files behind: measurements are kept for this run only. */
    void setCacheWritable (bool shouldWrite) noexcept { cache.setWritable (shouldWrite); }

    void run() override;

    juce::AudioFormatManager& getFormatManager() override { return formatManager; }
    bool exitRequested() const override { return threadShouldExit(); }
    bool isPriorityPending() const override { return priorityPending.load(); }
    bool isPriorityTrack (const std::weak_ptr<const void>& track) override;

    /** For tests: called on the worker thread just before a job reads the track's file, that is
        as a cover or tags job starts and as an analysis job's measurement pass starts (a cache hit
        reads nothing). Set it before the first enqueue or requestPriority.
    */
    std::function<void (JobKind kind, const juce::File& file)> onFileWork;

    /** For tests: how long the destructor waits before it gives up saving the cache. */
    void setShutdownPatience (int milliseconds) noexcept { shutdownPatienceMs = milliseconds; }

    /** How many posted calls have delivered results so far. Any thread. */
    int getDeliveryCount() const noexcept { return outbox->deliveries.load(); }

    /** For tests: how many times the thread found nothing to do, each counted after the cache
        save that was due then. Any thread.
    */
    int getIdlePasses() const noexcept { return idlePasses.load(); }

    /** For tests: true once the destructor has given up waiting within the shutdown patience
        and waits on for the thread. Any thread.
    */
    bool outlastedShutdownPatience() const noexcept { return patienceRanOut.load(); }

private:
    /** The current track's file identity as it was when its cover job was chosen. */
    struct KnownFile
    {
        bool known = false;
        juce::int64 size = -1, modified = -1;
    };

    Job nextJob();
    void runCover (const std::weak_ptr<Track>& track, const juce::File& file, const KnownFile& known);
    std::vector<float> restoreWaveform (const std::weak_ptr<Track>& track, const juce::File& file);
    void runTags (const std::weak_ptr<Track>& track, const juce::File& file);
    /** False when the thread was asked to exit before the result could be posted. */
    bool runAnalysis (const std::weak_ptr<Track>& track, const juce::File& file);
    void post (const std::weak_ptr<Track>& track, std::function<void (Track&)> change);

    /** Results waiting for the message thread. A burst of them (thousands of missing or cached
        files) goes over as one posted call, not one each: the framework's message queue slows
        with the square of a burst.
    */
    struct Outbox
    {
        std::mutex lock;
        std::vector<std::pair<std::weak_ptr<Track>, std::function<void (Track&)>>> changes;
        bool deliveryPosted = false;
        std::atomic<int> deliveries { 0 };
    };

    juce::AudioFormatManager formatManager;
    std::shared_ptr<TrackCallback> onTrackChanged;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();

    std::mutex mutex;
    std::deque<std::weak_ptr<Track>> tagQueue, analysisQueue;
    std::set<std::weak_ptr<Track>, std::owner_less<>> tagsDone, analysisDone, requeuedOnce;
    std::weak_ptr<Track> priorityTrack;
    bool priorityKnown = false;
    juce::int64 prioritySize = -1, priorityModified = -1;

    std::atomic<bool> priorityPending { false }, quitting { false };
    juce::WaitableEvent wakeEvent;
    int shutdownPatienceMs = 10000;
    std::atomic<int> idlePasses { 0 };
    std::atomic<bool> patienceRanOut { false };

    AnalysisCache cache; // touched by the worker thread only, and by the destructor once it stopped

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisWorker)
};
} // namespace ovrinplayer
