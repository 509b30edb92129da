/*
 * Drives a background worker that reads tags, covers and measurements of music files, and checks
 * what it posts, in which order, and what ends up in its cache file. The worker's callback goes to
 * record, which logs a copy of the track in posts and puts the markers back; the tests compare
 * that log. Posted calls arrive only while a test pumps messages. The hook given to startWorker
 * runs on the worker's thread and can hold a job at the gate, which lets a test change things at a
 * known moment.
 */
#include "player/AnalysisWorker.h"
#include "support/MessagePump.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#if JUCE_LINUX
    #include <sys/resource.h>
    #include <sys/syscall.h>
    #include <unistd.h>
#endif

namespace
{
using namespace ovrintest;
using ovrinplayer::AnalysisCache;
using ovrinplayer::AnalysisResult;
using ovrinplayer::AnalysisWorker;
using ovrinplayer::Track;
using JobKind = AnalysisWorker::JobKind;

constexpr double rate = 44100.0;
constexpr int patienceMs = 60000;

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = patienceMs)
{
    return pumpMessagesUntil (condition, timeoutMs);
}

/** Runs every call posted so far, in order; a worker already destroyed posts none after them. */
void runPostedCalls()
{
    // The flag is shared with the posted call because that call may still be waiting when a
    // timed-out pump returns. Calls run in the order they were posted, so once the flag is set,
    // those posted before it have run.
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    EXPECT_TRUE (pumpUntil ([reached] { return *reached; }));
}

enum class Change
{
    // Carries no new value of its own and shows itself by an emptied waveform while the other
    // markers stay.
    reset,
    cover,
    tags,
    analysis
};

const char* changeName (Change c)
{
    switch (c)
    {
        case Change::reset:
            return "reset";
        case Change::cover:
            return "cover";
        case Change::tags:
            return "tags";
        case Change::analysis:
            return "analysis";
    }

    return "?";
}

using Step = std::pair<juce::int64, Change>;

std::string describe (const std::vector<Step>& steps)
{
    std::string s;

    for (auto& [id, change] : steps)
        s += std::to_string (id) + ":" + changeName (change) + " ";

    return s;
}

/** One change as the callback saw it: the track's id and its fields just after the change. */
struct Post
{
    juce::int64 id;
    Change change;
    Track values;
};

/** Holds the worker's thread inside the file-work hook until the test lets it go. */
struct Gate
{
    // Both events stay signalled until they are reset. A test that waits late still sees that the
    // job came in, and after the release further jobs pass straight through.
    juce::WaitableEvent entered { true }, released { true };

    void holdHere()
    {
        entered.signal();
        released.wait (patienceMs);
    }
};

/** Stops the worker before the test's own variables that its hook uses go, also when an assertion
    returns early.
*/
struct StopsWorker
{
    // Refers to the fixture's pointer, so it finds whichever worker is there at the end. Declare
    // it after the variables that the hook uses: locals go in reverse order, so the thread has
    // ended before they do.
    std::unique_ptr<AnalysisWorker>& worker;
    ~StopsWorker() { worker.reset(); }
};

/** Makes each posted change recognisable: after every callback the fields that the four changes
    write are set to markers (a private picture, an impossible artist, not analysed, a one-point
    waveform), so the next callback shows which change it carried.
*/
class AnalysisWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureMessageThread(); }

    void TearDown() override
    {
        // The worker goes first so that it can post nothing new. Calls already posted then run
        // while the fixture, which their callback uses, still exists.
        worker.reset();
        runPostedCalls();
    }

    juce::File cacheFile() const { return folder.file ("analysis.cache"); }

    juce::File music (const juce::String& name, double seconds, int channels = 2)
    {
        return writeWav (folder.file (name), makeMusic (channels, rate, seconds), rate);
    }

    std::shared_ptr<Track> addTrack (const juce::File& file)
    {
        auto track = std::make_shared<Track> (file);
        // The id is the track's index in tracks. A test therefore removes a track by resetting its
        // slot; erasing it would shift the others away from their ids.
        track->id = (juce::int64) tracks.size();
        mark (*track);
        tracks.push_back (track);
        return track;
    }

    /** Waits until the worker has found nothing more to do, then runs what it posted. */
    void waitUntilIdle()
    {
        // The count is read before the wake-up. Read afterwards, it could already include the pass
        // being waited for, and the wait would run into its time limit.
        const auto passes = worker->getIdlePasses();
        worker->enqueue (nullptr); // a gone track: skipped, it only wakes the thread
        EXPECT_TRUE (pumpUntil ([&] { return worker->getIdlePasses() > passes; }));
        runPostedCalls();
    }

    void startWorker (std::function<void (JobKind, const juce::File&)> hook = {}, AnalysisCache::Clock clock = {})
    {
        worker = std::make_unique<AnalysisWorker> (
            cacheFile(),
            [this] (const std::shared_ptr<Track>& t) { record (t); },
            std::move (clock));
        // The hook is set once the worker exists, so tests queue nothing until startWorker has
        // returned.
        worker->onFileWork = std::move (hook);
    }

    // Fields without a marker, such as the title, seconds and lufs, keep what the last change gave
    // them. Only the four set here can tell changes apart.
    void mark (Track& t) const
    {
        t.cover = marker;
        t.artist = unsetArtist;
        t.analysed = false;
        t.waveform = { -1.0f };
    }

    // Looks at the markers one after the other. Images compare by their shared pixel data, so even
    // a blank or missing cover differs from the marker. A reset is what remains when cover, artist
    // and analysed are untouched, and then the waveform must be empty.
    void record (const std::shared_ptr<Track>& t)
    {
        Change change = Change::reset;

        if (t->cover != marker)
            change = Change::cover;
        else if (t->artist != unsetArtist)
            change = Change::tags;
        else if (t->analysed)
            change = Change::analysis;
        else
            EXPECT_TRUE (t->waveform.empty()) << "a callback without a change";

        // The copy has to be taken before the markers go back, since mark overwrites the values
        // that the tests want to see.
        posts.push_back ({ t->id, change, *t });
        mark (*t);
    }

    int count (juce::int64 id, Change change) const
    {
        int n = 0;

        for (auto& p : posts)
            n += (p.id == id && p.change == change) ? 1 : 0;

        return n;
    }

    bool waitFor (juce::int64 id, Change change, int times = 1)
    {
        // At least this many, so an unexpected extra change does not make the wait fail; tests
        // that need an exact number compare steps or counts afterwards.
        return pumpUntil ([&] { return count (id, change) >= times; });
    }

    // The result points into posts, which may move when another change is recorded. Use it before
    // pumping messages again.
    const Post* last (juce::int64 id, Change change) const
    {
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->id == id && it->change == change)
                return &*it;

        return nullptr;
    }

    // Pass the size that posts had at an earlier moment to get only the changes recorded since
    // then.
    std::vector<Step> steps (size_t from = 0) const
    {
        std::vector<Step> s;

        for (size_t i = from; i < posts.size(); ++i)
            s.emplace_back (posts[i].id, posts[i].change);

        return s;
    }

    static std::map<juce::String, ovrinplayer::CacheEntry> savedEntries (const juce::File& file)
    {
        // A cache object of its own reads the file, so the result shows what was saved and not
        // what the worker holds in memory.
        AnalysisCache saved (file);
        saved.loadCache();
        return { saved.getEntries().begin(), saved.getEntries().end() };
    }

    TempFolder folder;
    const juce::Image marker { juce::Image::RGB, 1, 1, true };
    const juce::String unsetArtist { "\x7f unset" };
    std::vector<Post> posts;
    std::vector<std::shared_ptr<Track>> tracks;
    Gate gate;
    std::unique_ptr<AnalysisWorker> worker; // last: stopped before the hook's state goes
};

TEST_F (AnalysisWorkerTest, TheCurrentTrackIsServedBeforeEverythingQueuedAndItsCoverReloadsEachTime)
{
    std::atomic<int> fileWork { 0 };
    const StopsWorker stopsWorker { worker };
    startWorker ([&] (JobKind, const juce::File&) {
        // Holds only the very first job of all; the counter is atomic because the hook runs on the
        // worker's thread.
        if (fileWork++ == 0)
            gate.holdHere();
    });

    // Lengths repeat in steps of five from 0.2 to 0.4 seconds. Track 50 has 50 % 5 = 0 and so
    // lasts 0.2 seconds, the value checked further down.
    for (int i = 0; i < 100; ++i)
        worker->enqueue (addTrack (music ("t" + juce::String (i) + ".wav", 0.2 + 0.05 * (i % 5))));

    // The first queued job (track 0's tags) is held while track 70 goes and track 50 becomes current.
    ASSERT_TRUE (gate.entered.wait (patienceMs));
    // Track 70 is in the queue already, yet none of its steps may show up in the log.
    tracks[70].reset();
    worker->requestPriority (tracks[50]);
    gate.released.signal();

    // The job already running ends first, then the current track gets all three of its steps.
    // After that come the tags of the whole queue before its first measurement. With tracks 50 and
    // 70 left out, and track 0's tags already listed, that makes 4 + 97 + 98 = 199 steps.
    std::vector<Step> expected { { 0, Change::tags }, { 50, Change::cover }, { 50, Change::tags }, { 50, Change::analysis } };

    for (auto kind : { Change::tags, Change::analysis })
        for (juce::int64 i = 0; i < 100; ++i)
            if (i != 50 && i != 70 && ! (i == 0 && kind == Change::tags))
                expected.emplace_back (i, kind);

    ASSERT_TRUE (waitFor (99, Change::analysis));
    EXPECT_EQ (steps(), expected) << describe (steps());

    auto* current = last (50, Change::analysis);
    ASSERT_NE (current, nullptr);
    EXPECT_NEAR (current->values.seconds, 0.2, 1e-9);
    EXPECT_EQ (current->values.waveform.size(), (size_t) AnalysisResult::wavePoints);

    // Current again: the cover only, then the work queued after the request.
    const auto before = posts.size();
    // Tags and measurement are known by now, so this second request brings back the cover alone.
    worker->requestPriority (tracks[50]);
    auto late = addTrack (music ("late.wav", 0.3));
    worker->enqueue (late);
    ASSERT_TRUE (waitFor (late->id, Change::analysis));
    EXPECT_EQ (steps (before), (std::vector<Step> { { 50, Change::cover }, { late->id, Change::tags }, { late->id, Change::analysis } }))
        << describe (steps (before));
}

TEST_F (AnalysisWorkerTest, TagsCoverAndMeasurementReachTheTrack)
{
    auto audio = makeMusic (1, rate, 3.0);
    // The file name also reads like an artist and a title, both different from the tags, so the
    // checks show that the tags win.
    const auto file = folder.file ("Band - Song.wav");

    {
        juce::StringPairArray tags;
        tags.set (juce::WavAudioFormat::riffInfoTitle, "Night Drive");
        tags.set (juce::WavAudioFormat::riffInfoArtist, "The Testers");
        tags.set (juce::WavAudioFormat::riffInfoProductName, "Fixtures");
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, tags, 0));
        ASSERT_NE (writer, nullptr);
        stream.release(); // the writer owns it now
        // The writer goes at the end of this block, which completes the WAV header. The worker
        // must not open the file before that.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    {
        juce::Image picture (juce::Image::RGB, 600, 400, true);
        // The picture lies beside the music file; the WAV itself is written without one.
        juce::FileOutputStream out (folder.file ("cover.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    auto plain = addTrack (music ("plain.wav", 1.0));
    auto tagged = addTrack (file);
    startWorker();
    worker->requestPriority (tagged);
    worker->enqueue (plain);
    worker->enqueue (tagged);
    // The current track goes before the queue, so once the plain track is measured the tagged one
    // has been through all its steps.
    ASSERT_TRUE (waitFor (plain->id, Change::analysis));

    auto* cover = last (tagged->id, Change::cover);
    ASSERT_NE (cover, nullptr);
    // The 600 by 400 picture comes back at half size, 300 by 200, with its proportions kept.
    EXPECT_EQ (cover->values.cover.getWidth(), 300);
    EXPECT_EQ (cover->values.cover.getHeight(), 200);

    auto* tags = last (tagged->id, Change::tags);
    ASSERT_NE (tags, nullptr);
    EXPECT_EQ (tags->values.title, "Night Drive");
    EXPECT_EQ (tags->values.artist, "The Testers");
    EXPECT_EQ (tags->values.album, "Fixtures");
    EXPECT_NEAR (tags->values.seconds, 3.0, 0.01);
    EXPECT_EQ (tags->values.fileSize, file.getSize());
    EXPECT_EQ (tags->values.modified, file.getLastModificationTime().toMilliseconds());
    EXPECT_TRUE (tags->values.infoKnown);
    EXPECT_FALSE (tags->values.unreadable);

    auto* measured = last (tagged->id, Change::analysis);
    ASSERT_NE (measured, nullptr);
    EXPECT_TRUE (measured->values.mono);
    EXPECT_DOUBLE_EQ (measured->values.seconds, 3.0);
    EXPECT_GT (measured->values.lufs, -70.0f);
    EXPECT_LT (measured->values.peak, 0.0f);
    EXPECT_GT (measured->values.peak, -40.0f);
    EXPECT_EQ (measured->values.waveform.size(), (size_t) AnalysisResult::wavePoints);
    EXPECT_FALSE (measured->values.unreadable);

    // A track without tags keeps its file name as title; never current, it gets no cover job.
    auto* plainTags = last (plain->id, Change::tags);
    ASSERT_NE (plainTags, nullptr);
    EXPECT_EQ (plainTags->values.title, "plain");
    EXPECT_EQ (plainTags->values.artist, "");
    EXPECT_FALSE (last (plain->id, Change::analysis)->values.mono);
    EXPECT_EQ (count (plain->id, Change::cover), 0);
}

TEST_F (AnalysisWorkerTest, AMeasurementGivesWayToANewCurrentTrackAndStartsAgainFirstAfterIt)
{
    auto first = addTrack (music ("first.wav", 3.0));
    auto second = addTrack (music ("second.wav", 2.0));
    auto third = addTrack (music ("third.wav", 1.0));
    std::mutex logLock;
    std::vector<juce::String> measured;
    juce::WaitableEvent allQueued { true };
    const StopsWorker stopsWorker { worker };

    // No work starts before every track is queued, and the first measurement is held until the
    // request has been made.
    const auto startHeldWorker = [&] {
        // Clears what the previous round left. The events would otherwise still be signalled, and
        // nothing would be held. No lock is needed for the list, because the earlier worker has
        // been destroyed by now.
        posts.clear();
        measured.clear();
        gate.entered.reset();
        gate.released.reset();
        allQueued.reset();
        // Without this the second round would find the first round's results in the cache and
        // measure nothing.
        cacheFile().deleteFile();

        startWorker ([&] (JobKind kind, const juce::File& file) {
            // Blocks any kind of job, not just measurements, so the order in the log does not
            // depend on how fast the test queues its tracks.
            allQueued.wait (patienceMs);

            if (kind != JobKind::analysis)
                return;

            bool hold = false;

            {
                std::lock_guard<std::mutex> lock (logLock);
                measured.push_back (file.getFileName());
                hold = measured.size() == 1;
            }

            // Waits outside the lock, so the log is not locked for as long as the test takes.
            if (hold)
                gate.holdHere();
        });
    };

    {
        SCOPED_TRACE ("the current track's measurement");
        startHeldWorker();
        worker->requestPriority (first);
        worker->enqueue (first);
        worker->enqueue (second);
        allQueued.signal();
        ASSERT_TRUE (gate.entered.wait (patienceMs));
        worker->requestPriority (second);
        gate.released.signal();

        ASSERT_TRUE (waitFor (first->id, Change::analysis));
        waitUntilIdle();
        worker.reset();

        // The first track's measurement was already running when the second became current, but
        // its result appears only after the second's three steps.
        EXPECT_EQ (steps(), (std::vector<Step> { { 0, Change::cover }, { 0, Change::tags }, { 1, Change::cover }, { 1, Change::tags }, { 1, Change::analysis }, { 0, Change::analysis } }))
            << describe (steps());
        // The first file is listed twice because its measurement gave way and was begun again. The
        // full 3.0 seconds checked next show that the new pass covered the whole file.
        EXPECT_EQ (measured, (std::vector<juce::String> { "first.wav", "second.wav", "first.wav" }));
        EXPECT_DOUBLE_EQ (last (first->id, Change::analysis)->values.seconds, 3.0);
    }

    {
        SCOPED_TRACE ("a queued measurement");
        startHeldWorker();

        for (auto& t : tracks)
            worker->enqueue (t);

        allQueued.signal();
        ASSERT_TRUE (gate.entered.wait (patienceMs));
        worker->requestPriority (third);
        gate.released.signal();

        ASSERT_TRUE (waitFor (second->id, Change::analysis));
        waitUntilIdle();
        worker.reset();

        // All tags were read before the first measurement started, so the third track needs only
        // its cover and its measurement. The interrupted first track then goes ahead of the
        // second, which had not been started.
        EXPECT_EQ (steps(), (std::vector<Step> { { 0, Change::tags }, { 1, Change::tags }, { 2, Change::tags }, { 2, Change::cover }, { 2, Change::analysis }, { 0, Change::analysis }, { 1, Change::analysis } }))
            << describe (steps());
        EXPECT_EQ (measured, (std::vector<juce::String> { "first.wav", "third.wav", "first.wav", "second.wav" }));
    }
}

TEST_F (AnalysisWorkerTest, AReplacedFileIsResetAndReadAgainWhenItBecomesCurrent)
{
    auto track = addTrack (music ("song.wav", 2.0));
    startWorker();
    worker->requestPriority (track);
    worker->enqueue (track);
    ASSERT_TRUE (waitFor (track->id, Change::analysis));
    ASSERT_TRUE (track->infoKnown);

    // The new file has the same path but lasts 3 seconds instead of 2. Its size differs, even if
    // both modification times should fall on the same tick.
    music ("song.wav", 3.0);
    const auto before = posts.size();
    worker->requestPriority (track);
    // One measurement is in the log from before, so the new one is the second.
    ASSERT_TRUE (waitFor (track->id, Change::analysis, 2));
    waitUntilIdle();

    EXPECT_EQ (steps (before), (std::vector<Step> { { 0, Change::reset }, { 0, Change::cover }, { 0, Change::tags }, { 0, Change::analysis } }))
        << describe (steps (before));
    // The reset comes before any new value, so the old waveform is gone while the replaced file is
    // still being read.
    EXPECT_TRUE (posts[before].values.waveform.empty());
    EXPECT_NEAR (last (track->id, Change::tags)->values.seconds, 3.0, 0.01);
    EXPECT_DOUBLE_EQ (last (track->id, Change::analysis)->values.seconds, 3.0);
}

TEST_F (AnalysisWorkerTest, ACoverJobComparesItsOwnTracksFileEvenWhenAnotherBecomesCurrentMeanwhile)
{
    auto first = addTrack (music ("first.wav", 1.0));
    auto second = addTrack (music ("second.wav", 2.0));
    std::atomic<int> covers { 0 };

    const StopsWorker stopsWorker { worker };
    startWorker ([&] (JobKind kind, const juce::File&) {
        if (kind == JobKind::cover && covers++ == 0)
            gate.holdHere();
    });

    for (auto& t : tracks)
        worker->enqueue (t);

    // Both tracks must be fully known first, so that the requests below cause cover jobs and
    // nothing else.
    ASSERT_TRUE (pumpUntil ([&] { return count (first->id, Change::analysis) + count (second->id, Change::analysis) == 2; }));

    // The first track's cover job is held while the second, of another size, becomes current.
    const auto before = posts.size();
    worker->requestPriority (first);
    ASSERT_TRUE (gate.entered.wait (patienceMs));
    worker->requestPriority (second);
    gate.released.signal();
    ASSERT_TRUE (waitFor (second->id, Change::cover));
    waitUntilIdle();

    // No reset may appear. Comparing the first track's known size with the second track's file
    // would find a difference and wrongly reset the first.
    EXPECT_EQ (steps (before), (std::vector<Step> { { 0, Change::cover }, { 1, Change::cover } })) << describe (steps (before));
}

TEST_F (AnalysisWorkerTest, AFileChangedDuringItsMeasurementIsMeasuredOnceMore)
{
    struct Case
    {
        bool current;
        int changes;
    };

    for (auto c : { Case { false, 1 }, Case { false, 2 }, Case { true, 1 }, Case { true, 2 } })
    {
        SCOPED_TRACE (juce::String (c.current ? "current" : "queued") + ", changes " + juce::String (c.changes));
        posts.clear();
        // The worker of the previous case went at the end of its turn of the loop, so nothing has
        // the cache file in use here.
        cacheFile().deleteFile();

        auto track = addTrack (music ("moving" + juce::String (tracks.size()) + ".wav", 1.0));
        const auto moving = track->file;
        std::atomic<int> passes { 0 };

        const StopsWorker stopsWorker { worker };
        // Takes the file by value, so the hook can recognise it without touching the track from
        // the worker's thread.
        startWorker ([&, moving] (JobKind kind, const juce::File& file) {
            if (kind != JobKind::analysis || file != moving)
                return;

            // The time moves after the pass took the file's identity, as if written meanwhile.
            if (++passes <= c.changes)
                file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (10.0));
        });

        if (c.current)
            worker->requestPriority (track);

        worker->enqueue (track);
        ASSERT_TRUE (pumpUntil ([&] { return passes.load() >= 2; }));

        // Two more tracks after it, so that a pass queued behind either of them would show.
        for (int i = 0; i < 2; ++i)
        {
            auto after = addTrack (music ("after" + juce::String (tracks.size()) + ".wav", 0.5));
            worker->enqueue (after);
            ASSERT_TRUE (waitFor (after->id, Change::analysis));
        }

        // There are two passes in every case. With one change the second pass finds the file at
        // rest and its result is posted. With two changes both passes are spoilt, so there is no
        // result and no third try, which would otherwise go on for as long as a file keeps
        // changing.
        EXPECT_EQ (passes.load(), 2);
        EXPECT_EQ (count (track->id, Change::analysis), c.changes == 1 ? 1 : 0);
    }
}

TEST_F (AnalysisWorkerTest, AnUnreadableFileIsMarkedByTagsAndByItsBadAnalysis)
{
    // Three ways to fail: bytes that are no audio format, a file without content, and a path with
    // no file behind it.
    const auto garbage = folder.write ("noise.wav", Bytes (5000, 0x5a));
    const auto empty = folder.write ("empty.flac", {});
    const auto missing = folder.file ("missing.mp3");
    startWorker();

    for (auto& file : { garbage, empty, missing })
    {
        SCOPED_TRACE (file.getFileName());
        auto track = addTrack (file);
        worker->enqueue (track);
        ASSERT_TRUE (waitFor (track->id, Change::analysis));

        auto* tags = last (track->id, Change::tags);
        ASSERT_NE (tags, nullptr);
        EXPECT_TRUE (tags->values.unreadable);
        // The information counts as known even though the file could not be read, and the length
        // is then 0.
        EXPECT_TRUE (tags->values.infoKnown);
        EXPECT_EQ (tags->values.seconds, 0.0);

        auto* bad = last (track->id, Change::analysis);
        // A failed measurement still sets analysed, which is also how record recognises it here.
        EXPECT_TRUE (bad->values.analysed);
        EXPECT_TRUE (bad->values.unreadable);
        // The single -1 is the marker that mark put there, so the failed result did not write a
        // waveform. No marker covers lufs, so its -100 is what the track held before.
        EXPECT_EQ (bad->values.waveform, std::vector<float> { -1.0f }) << "a bad result leaves the values as they were";
        EXPECT_EQ (bad->values.lufs, -100.0f);
    }
}

TEST_F (AnalysisWorkerTest, ABurstOfQuickResultsReachesTheMessageThreadInFewCalls)
{
    startWorker();
    constexpr int numTracks = 2000;

    // Missing files: every job ends at once, so the results come as fast as they can be posted.
    for (int i = 0; i < numTracks; ++i)
        worker->enqueue (addTrack (folder.file ("missing " + juce::String (i) + ".mp3")));

    // Looks for every track instead of waiting for the last one alone, so a result lost in the
    // middle would make this fail.
    ASSERT_TRUE (pumpUntil ([&] {
        for (auto& t : tracks)
            if (count (t->id, Change::analysis) == 0)
                return false;

        return true;
    }));

    // Every track got its tags and its analysis, once.
    for (auto& t : tracks)
    {
        EXPECT_EQ (count (t->id, Change::tags), 1);
        EXPECT_EQ (count (t->id, Change::analysis), 1);
    }

    // Two results for each of 2000 tracks make 4000. Fewer than 2000 deliveries means that a
    // delivery carried more than two results on average.
    EXPECT_LT (worker->getDeliveryCount(), numTracks) << "results went over in batches";
}

TEST_F (AnalysisWorkerTest, TheCacheIsSavedAtShutdownAndAnsweredFromByTheNextWorker)
{
    auto a = addTrack (music ("a.wav", 2.0));
    auto b = addTrack (music ("b.wav", 1.0, 1));
    std::atomic<int> passes { 0 };
    const StopsWorker stopsWorker { worker };
    const auto countPasses = [&] (JobKind kind, const juce::File&) { passes += kind == JobKind::analysis ? 1 : 0; };

    startWorker (countPasses);
    worker->enqueue (a);
    worker->enqueue (b);
    ASSERT_TRUE (waitFor (b->id, Change::analysis));
    // Keeps the measured values for comparison, since posts is cleared before the second worker
    // answers.
    const auto fresh = posts;
    worker.reset();

    // The second store comes within a minute of the first, so only the shutdown saves it.
    const auto saved = savedEntries (cacheFile());
    ASSERT_EQ (saved.size(), 2u);
    EXPECT_EQ (passes.load(), 2);

    posts.clear();
    passes = 0;
    startWorker (countPasses);
    worker->enqueue (a);
    worker->enqueue (b);
    ASSERT_TRUE (waitFor (b->id, Change::analysis));
    // The hook saw no measurement at all this time, so the analyses that arrived were answered
    // from the cache file.
    EXPECT_EQ (passes.load(), 0);

    for (auto& track : { a, b })
    {
        SCOPED_TRACE (track->file.getFileName());
        const auto& entry = saved.at (AnalysisCache::makeKey (track->file));
        auto* hit = last (track->id, Change::analysis);
        ASSERT_NE (hit, nullptr);
        EXPECT_EQ (hit->values.lufs, entry.lufs);
        EXPECT_EQ (hit->values.peak, entry.peak);
        EXPECT_EQ (hit->values.bpm, entry.bpm);
        EXPECT_EQ (hit->values.key, entry.key);
        EXPECT_EQ (hit->values.mono, entry.mono);
        EXPECT_EQ (hit->values.seconds, entry.seconds);
        ASSERT_EQ (hit->values.waveform.size(), (size_t) AnalysisResult::wavePoints);

        const Post* measured = nullptr;

        for (auto& p : fresh)
            if (p.id == track->id && p.change == Change::analysis)
                measured = &p;

        ASSERT_NE (measured, nullptr);
        EXPECT_EQ (hit->values.lufs, measured->values.lufs);
        // Only b was written with a single channel, so this flag must survive the way through the
        // file for both values.
        EXPECT_EQ (hit->values.mono, track == b);

        const auto& wave = measured->values.waveform;
        // The cache keeps a waveform as one byte per point, scaled so that the largest point
        // becomes 255. The scale itself is not kept.
        const auto largest = *std::max_element (wave.begin(), wave.end());
        auto* bytes = static_cast<const juce::uint8*> (entry.wave.getData());

        for (size_t i = 0; i < wave.size(); ++i)
        {
            EXPECT_EQ (hit->values.waveform[i], (float) bytes[i] / 255.0f);
            // Rounding to a byte costs at most half a step, 0.5 / 255 or about 0.002. With a
            // largest point of 0.5, a point of 0.25 becomes 127.5 and is stored as 127 or 128,
            // which reads back as 0.498 or 0.502 instead of 0.5. The last term allows for float
            // error.
            EXPECT_NEAR (hit->values.waveform[i], wave[i] / largest, 0.5 / 255.0 + 1e-6);
        }
    }
}

TEST_F (AnalysisWorkerTest, WhenIdleTheCacheIsSavedAtMostOnceAMinute)
{
    // The clock that the worker reads is a plain number here, so a minute passes without waiting.
    // It is atomic because the test moves it while the worker's thread may read it.
    std::atomic<juce::uint32> now { 1000 };
    const StopsWorker stopsWorker { worker };
    startWorker ({}, [&] { return now.load(); });

    const auto measureOne = [&] (const juce::String& name) {
        auto track = addTrack (music (name, 0.5));
        worker->enqueue (track);
        return waitFor (track->id, Change::analysis);
    };

    // A gone track wakes the thread and leaves it idle again at once, past any save then due.
    const auto savedWhenIdleAt = [&] (juce::uint32 ms, size_t expected) {
        // The time moves before the wake-up, so the idle pass that follows sees the new value.
        now = ms;
        const auto passes = worker->getIdlePasses();
        worker->enqueue (nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return worker->getIdlePasses() > passes; }));
        return savedEntries (cacheFile()).size() == expected;
    };

    ASSERT_TRUE (measureOne ("one.wav"));
    // At 60000 only 59000 ms have passed since the start at 1000, so nothing is saved. At 61001 it
    // is 60001 ms and the first entry goes out.
    EXPECT_TRUE (savedWhenIdleAt (60000, 0));
    EXPECT_TRUE (savedWhenIdleAt (61001, 1));

    ASSERT_TRUE (measureOne ("two.wav"));
    // The minute now counts from the save at 61001: 100000 is 38999 ms later and too early, 121002
    // is 60001 ms later and due.
    EXPECT_TRUE (savedWhenIdleAt (100000, 1)) << "within a minute of the last save";
    EXPECT_TRUE (savedWhenIdleAt (121002, 2));
}

TEST_F (AnalysisWorkerTest, ATrackRemovedDuringItsMeasurementGetsNothingAndIsNotStored)
{
    auto doomed = addTrack (music ("doomed.wav", 20.0));
    // The path is copied because the hook and the last checks need it after the track itself is
    // gone.
    const auto doomedFile = doomed->file;
    std::weak_ptr<Track> watch = doomed;
    auto after = addTrack (music ("after.wav", 0.5));

    const StopsWorker stopsWorker { worker };
    startWorker ([&, doomedFile] (JobKind kind, const juce::File& file) {
        if (kind == JobKind::analysis && file == doomedFile)
            gate.holdHere();
    });

    worker->requestPriority (doomed);
    worker->enqueue (doomed);
    worker->enqueue (after);
    ASSERT_TRUE (gate.entered.wait (patienceMs));

    // The worker holds no reference of its own while it measures: the track goes now.
    tracks[(size_t) doomed->id].reset();
    // The slot in tracks and this local are the test's two references. With both given up, the
    // watch expires only if the worker has none.
    doomed.reset();
    EXPECT_TRUE (watch.expired());
    const auto before = posts.size();
    gate.released.signal();

    ASSERT_TRUE (waitFor (after->id, Change::analysis));
    worker.reset();

    // Cover and tags of the doomed track, id 0, belong to the time before its measurement. Any
    // change to it after this point would be a result for a track that no longer exists.
    for (size_t i = before; i < posts.size(); ++i)
        EXPECT_NE (posts[i].id, 0);

    const auto saved = savedEntries (cacheFile());
    EXPECT_EQ (saved.count (AnalysisCache::makeKey (doomedFile)), 0u);
    EXPECT_EQ (saved.count (AnalysisCache::makeKey (after->file)), 1u);
}

TEST_F (AnalysisWorkerTest, DestructionDuringAMeasurementStopsItPostsNothingMoreAndSavesWhatWasDone)
{
    auto done = addTrack (music ("done.wav", 1.0));
    auto alsoDone = addTrack (music ("also.wav", 1.0));
    auto running = addTrack (music ("running.wav", 20.0));
    const auto runningFile = running->file;
    // The hook cannot ask through the fixture's pointer: reset() sets a unique_ptr to null before
    // it destroys the object, which is just when the hook needs the worker. This copy is filled in
    // before the first track is queued, so the hook does not find it null.
    std::atomic<AnalysisWorker*> self { nullptr };

    const StopsWorker stopsWorker { worker };
    startWorker ([&, runningFile] (JobKind kind, const juce::File& file) {
        if (kind != JobKind::analysis || file != runningFile)
            return;

        // Lets the pass start only once the exit is asked for, so it stops at its first block.
        gate.entered.signal();

        while (! self.load()->exitRequested())
            juce::Thread::sleep (1);
    });
    self = worker.get();

    for (auto& t : tracks)
        worker->enqueue (t);

    ASSERT_TRUE (waitFor (alsoDone->id, Change::analysis));
    ASSERT_TRUE (gate.entered.wait (patienceMs));
    worker.reset();
    // Runs calls still waiting from before the destruction; a late result for the running track
    // would be recorded here and fail the count below.
    runPostedCalls();
    EXPECT_EQ (count (running->id, Change::analysis), 0);

    const auto saved = savedEntries (cacheFile());
    // The two finished measurements reached the file through the save at shutdown, while the one
    // cut short left no entry.
    EXPECT_EQ (saved.count (AnalysisCache::makeKey (done->file)), 1u);
    EXPECT_EQ (saved.count (AnalysisCache::makeKey (alsoDone->file)), 1u);
    EXPECT_EQ (saved.count (AnalysisCache::makeKey (runningFile)), 0u);
}

TEST_F (AnalysisWorkerTest, AThreadThatDoesNotStopInTimeIsWaitedForAndTheCacheIsNotSaved)
{
    auto done = addTrack (music ("done.wav", 1.0));
    auto alsoDone = addTrack (music ("also.wav", 1.0));
    auto stuck = addTrack (music ("stuck.wav", 1.0));
    const auto stuckFile = stuck->file;
    std::atomic<bool> stuckReturned { false };

    // A read that the disk holds up for far longer than the shutdown waits.
    constexpr int patience = 20;
    std::atomic<AnalysisWorker*> self { nullptr };
    const StopsWorker stopsWorker { worker };
    startWorker ([&, stuckFile] (JobKind kind, const juce::File& file) {
        if (kind == JobKind::analysis && file == stuckFile)
        {
            gate.entered.signal();

            // Holds the job until the worker itself reports that its patience of 20 ms has run
            // out. The shutdown is therefore late on a machine of any speed, and the test need not
            // guess a delay.
            while (! self.load()->outlastedShutdownPatience())
                juce::Thread::sleep (1);

            stuckReturned = true;
        }
    });
    self = worker.get();
    // Set before anything is queued, so the short limit is in force by the time the worker is
    // destroyed.
    worker->setShutdownPatience (patience);

    for (auto& t : tracks)
        worker->enqueue (t);

    ASSERT_TRUE (waitFor (alsoDone->id, Change::analysis));
    ASSERT_TRUE (gate.entered.wait (patienceMs));
    worker.reset();

    // The thread was neither killed nor left running on freed members.
    EXPECT_TRUE (stuckReturned.load());
    runPostedCalls();
    EXPECT_EQ (count (stuck->id, Change::analysis), 0);
    // This track was measured in full and its result was delivered. Its absence from the file
    // shows that the save at shutdown was left out.
    EXPECT_EQ (savedEntries (cacheFile()).count (AnalysisCache::makeKey (alsoDone->file)), 0u);
}
#if JUCE_LINUX
/** The nice value of every thread of this process with the given name, from /proc. */
std::vector<int> niceValuesOfThreadsNamed (const std::string& name)
{
    std::vector<int> values;

    for (auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::string comm;
        std::getline (std::ifstream (task.path() / "comm"), comm);

        // Linux cuts a thread's name to 15 characters. The name looked for here has 14 and so can
        // be compared whole.
        if (comm != name)
            continue;

        std::stringstream stat;
        stat << std::ifstream (task.path() / "stat").rdbuf();
        const auto text = stat.str();
        // The name stands in brackets and may itself contain spaces or brackets, so the fields are
        // counted from the last closing one.
        const auto afterName = text.rfind (')');

        // A thread can end while the folder is being read. Its text is then empty or cut short,
        // and it is passed over.
        if (afterName == std::string::npos)
            continue;

        // The fields after the name start with the third; the nice value is the nineteenth.
        std::istringstream fields (text.substr (afterName + 1));
        std::string field;

        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19)
                values.push_back (std::stoi (field));
    }

    return values;
}

TEST_F (AnalysisWorkerTest, TheWorkerThreadRunsAtALowerPriorityThanTheThreadThatStartedIt)
{
    const StopsWorker stopsWorker { worker };
    // Holds the thread so that it is still alive when its nice value is read; a thread that has
    // ended has no entry in /proc.
    startWorker ([&] (JobKind, const juce::File&) { gate.holdHere(); });
    worker->enqueue (addTrack (music ("t.wav", 0.2)));

    // Held inside its first job, so the thread is past whatever it does as it starts.
    ASSERT_TRUE (gate.entered.wait (patienceMs));
    const auto values = niceValuesOfThreadsNamed ("Ovrin analysis");
    gate.released.signal();

    // On Linux the nice value belongs to the single thread, so this asks for the calling thread by
    // its own id instead of the whole process.
    const auto ownNice = getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
    ASSERT_EQ (values.size(), 1u);
    // A higher nice value means a lower priority. With the test at 0 the worker must be at 10 or
    // above; with the test already at 15 it must be at 15 or above, since it may not run ahead of
    // the thread that started it.
    EXPECT_GE (values.front(), std::max (10, ownNice));
}
#endif
} // namespace
