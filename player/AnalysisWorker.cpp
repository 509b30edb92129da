#include "AnalysisWorker.h"

#include "analysis/MeasurementPass.h"

#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"
#include "tags/CoverArt.h"
#include "tags/TagReader.h"

#if JUCE_LINUX
    #include <cerrno>
    #include <sys/resource.h>
    #include <sys/syscall.h>
    #include <unistd.h>
#endif

namespace ovrinplayer
{
namespace
{
    bool sameTrack (const std::weak_ptr<Track>& a, const std::weak_ptr<Track>& b)
    {
        return ! a.owner_before (b) && ! b.owner_before (a);
    }

    juce::int64 modificationTime (const juce::File& file)
    {
        return file.getLastModificationTime().toMilliseconds();
    }

    // Only cloud-synced folders on Windows hold files that opening would download first.
    bool isCloudPlaceholder (const juce::File&) { return false; }

    // The framework leaves thread priorities alone on Linux, so the thread lowers its own: measuring
    // a library must never slow the window. A nice value set per thread applies to that thread
    // only; a thread started nicer stays so. Failing leaves it running as it was.
    void lowerOwnPriority()
    {
#if JUCE_LINUX
        constexpr int workerNice = 10;
        const auto self = (id_t) syscall (SYS_gettid);
        errno = 0;
        const auto current = getpriority (PRIO_PROCESS, self);

        if (errno == 0 && current < workerNice)
            setpriority (PRIO_PROCESS, self, workerNice);
#endif
    }
} // namespace

AnalysisWorker::AnalysisWorker (const juce::File& cacheFile, TrackCallback callback, AnalysisCache::Clock clock)
    : juce::Thread ("Ovrin analysis")
    , onTrackChanged (std::make_shared<TrackCallback> (std::move (callback)))
    , cache (cacheFile, std::move (clock))
{
    registerAudioFormats (formatManager);
    startThread (juce::Thread::Priority::low);
}

AnalysisWorker::~AnalysisWorker()
{
    quitting = true;
    signalThreadShouldExit();
    wakeEvent.signal();

    // Every step of a job ends soon after an exit request, except a read that the disk holds up.
    // The thread is never killed: that would leave the members below in use, or its locks held.
    if (waitForThreadToExit (shutdownPatienceMs))
        cache.saveCache();
    else
    {
        patienceRanOut = true;
        waitForThreadToExit (-1);
    }
}

void AnalysisWorker::enqueue (const std::shared_ptr<Track>& track)
{
    std::lock_guard<std::mutex> lock (mutex);
    tagQueue.push_back (track);
    analysisQueue.push_back (track);
    wakeEvent.signal();
}

void AnalysisWorker::requestPriority (const std::shared_ptr<Track>& track)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        priorityTrack = track;
        priorityKnown = track != nullptr && track->infoKnown;
        prioritySize = track != nullptr ? track->fileSize : -1;
        priorityModified = track != nullptr ? track->modified : -1;
        priorityPending = true;
    }

    wakeEvent.signal();
}

bool AnalysisWorker::isPriorityTrack (const std::weak_ptr<const void>& track)
{
    std::lock_guard<std::mutex> lock (mutex);
    return ! track.owner_before (priorityTrack) && ! priorityTrack.owner_before (track);
}

AnalysisWorker::Job AnalysisWorker::nextJob()
{
    if (! priorityTrack.expired())
    {
        if (priorityPending.exchange (false))
            return { priorityTrack, JobKind::cover };

        if (tagsDone.insert (priorityTrack).second)
            return { priorityTrack, JobKind::tags };

        if (analysisDone.insert (priorityTrack).second)
            return { priorityTrack, JobKind::analysis };
    }
    else
    {
        priorityPending.exchange (false);
    }

    const auto takeFrom = [] (auto& queue, auto& done) -> std::weak_ptr<Track> {
        while (! queue.empty())
        {
            auto track = std::move (queue.front());
            queue.pop_front();

            if (! track.expired() && done.insert (track).second)
                return track;
        }

        return {};
    };

    if (auto track = takeFrom (tagQueue, tagsDone); ! track.expired())
        return { track, JobKind::tags };

    if (auto track = takeFrom (analysisQueue, analysisDone); ! track.expired())
        return { track, JobKind::analysis };

    for (auto* set : { &tagsDone, &analysisDone, &requeuedOnce })
        for (auto it = set->begin(); it != set->end();)
            it = it->expired() ? set->erase (it) : std::next (it);

    return {};
}

void AnalysisWorker::run()
{
    lowerOwnPriority();

    while (! threadShouldExit())
    {
        Job job;
        bool isCurrent = false;
        KnownFile known;

        {
            std::lock_guard<std::mutex> lock (mutex);
            job = nextJob();
            isCurrent = sameTrack (job.first, priorityTrack);

            // Taken with the job: a later request would bring another track's identity.
            if (job.second == JobKind::cover)
                known = { priorityKnown, prioritySize, priorityModified };
        }

        if (job.second == JobKind::none)
        {
            cache.saveIfDue();
            ++idlePasses;
            wakeEvent.wait (5000);
            continue;
        }

        juce::File file;

        // Only the file is read here; holding the track for the whole job would keep a removed
        // track alive through its measurement.
        if (auto track = job.first.lock())
            file = track->file;
        else
            continue;

        if (! isCurrent && job.second != JobKind::cover && isCloudPlaceholder (file))
        {
            std::lock_guard<std::mutex> lock (mutex);
            (job.second == JobKind::tags ? tagsDone : analysisDone).erase (job.first);
            continue;
        }

        switch (job.second)
        {
            case JobKind::cover:
                runCover (job.first, file, known);
                break;
            case JobKind::tags:
                runTags (job.first, file);
                break;
            case JobKind::analysis:
                if (! runAnalysis (job.first, file))
                    return;
                break;
            case JobKind::none:
                break;
        }
    }
}

void AnalysisWorker::runCover (const std::weak_ptr<Track>& track, const juce::File& file, const KnownFile& known)
{
    if (onFileWork)
        onFileWork (JobKind::cover, file);

    if (known.known && (file.getSize() != known.size || modificationTime (file) != known.modified))
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            tagsDone.erase (track);
            analysisDone.erase (track);
        }

        post (track, [] (Track& t) {
            t.analysed = false;
            t.waveform.clear();
        });
    }

    // The cover and, for a track measured before, its waveform again: one change.
    post (track, [image = loadCover (file, &quitting), wave = restoreWaveform (track, file)] (Track& t) mutable {
        t.cover = image;

        if (! wave.empty() && t.analysed && ! t.unreadable && t.waveform.empty())
            t.waveform = std::move (wave);
    });
}

std::vector<float> AnalysisWorker::restoreWaveform (const std::weak_ptr<Track>& track, const juce::File& file)
{
    {
        // One not measured yet gets its waveform from its analysis job.
        std::lock_guard<std::mutex> lock (mutex);

        if (analysisDone.count (track) == 0)
            return {};
    }

    if (! cache.isLoaded())
        cache.loadCache();

    AnalysisResult found;

    if (cache.findInCache (AnalysisCache::makeKey (file), found))
        return std::move (found.waveform);

    // Measured but not kept (cut short, unreadable, or since dropped from a full cache): it is
    // measured again, as the current track comes first.
    std::lock_guard<std::mutex> lock (mutex);
    analysisDone.erase (track);
    return {};
}

void AnalysisWorker::runTags (const std::weak_ptr<Track>& track, const juce::File& file)
{
    if (onFileWork)
        onFileWork (JobKind::tags, file);

    auto info = readTags (file, false, &quitting);
    const auto size = file.getSize();
    const auto modified = modificationTime (file);
    double seconds = 0.0;
    bool hasLength = false;

    if (auto reader = openAudioReader (formatManager, file, false))
    {
        seconds = (double) reader->lengthInSamples / reader->sampleRate;
        hasLength = true;
    }

    post (track, [title = std::move (info.title), artist = std::move (info.artist), album = std::move (info.album), seconds, hasLength, size, modified] (Track& t) {
        if (title.isNotEmpty())
            t.title = title;

        t.artist = artist;
        t.album = album;

        // The measured length is exact; the quick one only fills in until it comes.
        if (! t.analysed)
            t.seconds = seconds;

        t.unreadable = ! hasLength;
        t.fileSize = size;
        t.modified = modified;
        t.infoKnown = true;
    });
}

bool AnalysisWorker::runAnalysis (const std::weak_ptr<Track>& track, const juce::File& file)
{
    AnalysisResult result;
    const auto key = AnalysisCache::makeKey (file);

    if (! cache.isLoaded())
        cache.loadCache();

    bool good = cache.findInCache (key, result);

    if (! good)
    {
        if (onFileWork)
            onFileWork (JobKind::analysis, file);

        const auto outcome = measure (*this, file, track, result);

        if (outcome == MeasureOutcome::preempted)
        {
            std::lock_guard<std::mutex> lock (mutex);
            analysisDone.erase (track);
            analysisQueue.push_front (track);
            return true;
        }

        if (outcome != MeasureOutcome::failed)
        {
            if (AnalysisCache::makeKey (file) != key)
            {
                // Measured once more while it lives. A file that keeps changing stays marked as
                // started, so that it is not measured in a loop while it is the current track;
                // a later cover job that finds the file changed starts it again.
                std::lock_guard<std::mutex> lock (mutex);

                if (requeuedOnce.insert (track).second)
                {
                    analysisDone.erase (track);
                    analysisQueue.push_back (track);
                }

                return true;
            }

            good = true;

            if (outcome == MeasureOutcome::complete)
                cache.storeInCache (key, result);
        }
    }

    if (threadShouldExit())
        return false;

    post (track, [good, result = std::move (result)] (Track& t) mutable {
        t.analysed = true;

        if (! good)
        {
            t.unreadable = true;
            return;
        }

        t.waveform = std::move (result.waveform);
        t.lufs = result.lufs;
        t.peak = result.peak;
        t.bpm = result.bpm;
        t.key = result.key;
        t.mono = result.mono;
        t.seconds = result.seconds;
    });

    return true;
}

void AnalysisWorker::post (const std::weak_ptr<Track>& track, std::function<void (Track&)> change)
{
    {
        const std::lock_guard<std::mutex> lock (outbox->lock);
        outbox->changes.emplace_back (track, std::move (change));

        if (std::exchange (outbox->deliveryPosted, true))
            return;
    }

    // The call owns the outbox and the callback with it, so it is safe after this worker is gone.
    juce::MessageManager::callAsync ([box = outbox, callback = onTrackChanged] {
        std::vector<std::pair<std::weak_ptr<Track>, std::function<void (Track&)>>> batch;

        {
            const std::lock_guard<std::mutex> lock (box->lock);
            batch.swap (box->changes);
            box->deliveryPosted = false;
        }

        ++box->deliveries;

        for (auto& [weakTrack, apply] : batch)
        {
            if (auto t = weakTrack.lock())
            {
                apply (*t);

                if (*callback)
                    (*callback) (t);
            }
        }
    });
}
} // namespace ovrinplayer
