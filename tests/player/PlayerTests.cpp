// The player with a real engine whose audio callback the tests run by hand, on short real files:
// the play order, the transport, loudness levelling, analysis results, duplicates, sorting, removal
// and clearing.

#include "engine/EngineTestSupport.h"
#include "player/Player.h"
#include "support/MessagePump.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
// The files and the callback share one low rate, so that nothing is resampled and a second of
// music is 32 blocks.
constexpr double rate = 8000.0;
// 256 frames at 8000 a second are 0.032 s, so the 4 blocks that many tests render move a playing
// track by 0.128 s, and 8 blocks by 0.256 s. The position limits in the tests are chosen around
// these steps.
constexpr int blockSize = 256;

// Two things move a test forward, and both are under its control: pumped messages bring load
// results and timer ticks to the player, and rendered blocks let the engine take over a loaded
// track and play it. Nothing sounds or ends between two render calls.
class PlayerFixture : public testing::Test
{
protected:
    struct LoadResult
    {
        juce::uint64 token;
        bool ok;
        // It is -2 when the result belongs to a request that a newer one had already replaced.
        int index; // the player's current index when the result arrived for its newest request
    };

    void SetUp() override
    {
        ensureMessageThread();
        makePlayer();
    }

    void TearDown() override
    {
        // The driver works on the engine inside the player, so it has to go first. makePlayer
        // keeps the same order.
        driver.reset();
        player.reset();
    }

    /** A fresh player on a prepared engine without a device; its load results are logged. */
    void makePlayer()
    {
        driver.reset();
        player.reset();
        // Load tokens start again with each player. A result left from the old one could carry the
        // same token, and settle would take it for the answer to a new request.
        loads.clear();
        changes = 0;

        player = std::make_unique<Player> (folder.file ("data"), false);
        player->onChange = [this] { ++changes; };

        auto& engine = player->getEngine();
        // The player's own handler is kept and called from the wrapper, since without it the
        // player would not learn of its results. The log entry comes first: on a failed load the
        // handler may move on to another track, and the index would then be the wrong one.
        auto playersOwn = engine.onLoaded;
        engine.onLoaded = [this, playersOwn] (juce::uint64 token, bool ok, double length) {
            loads.push_back ({ token, ok, token == player->getLoadToken() ? player->getCurrentIndex() : -2 });
            playersOwn (token, ok, length);
        };

        // The engine has to know the rate and the block size before the driver asks it for audio,
        // as a device would tell it when it starts.
        engine.getAudioSource().prepareToPlay (blockSize, rate);
        driver = std::make_unique<CallbackDriver> (engine, 2, blockSize);
    }

    Engine& engine() { return player->getEngine(); }

    juce::File music (const juce::String& name, double seconds, int channels = 2)
    {
        return writeWav (folder.file (name), makeMusic (channels, rate, seconds), rate);
    }

    /** Bytes that no reader takes, under an audio file's name. */
    juce::File garbage (const juce::String& name)
    {
        // The bytes start 11, 48, 85 and so on, so there is no audio header at the front. The
        // pattern is fixed, so a failure can be repeated.
        Bytes bytes (4096);

        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (juce::uint8) ((i * 37 + 11) & 0xff);

        return folder.write (name, bytes);
    }

    juce::Array<juce::File> musicFiles (int count, double seconds)
    {
        juce::Array<juce::File> files;

        for (int i = 0; i < count; ++i)
            files.add (music ("track" + juce::String (i) + ".wav", seconds));

        return files;
    }

    /** Tracks whose files are never opened: for the tests that only rearrange the playlist. */
    void addAbsent (int count)
    {
        juce::Array<juce::File> files;

        for (int i = 0; i < count; ++i)
            files.add (folder.file ("absent" + juce::String (i) + ".wav"));

        add (files);
    }

    void add (const juce::Array<juce::File>& files, bool play = false)
    {
        // Several files are added with sorting by name, which keeps track0, track1 and so on in
        // the order of their ids. addTracks may clear the flag it is given, but here that is a
        // copy, so tests that check the flag call the player directly.
        player->addTracks (files, play, files.size() > 1);
    }

    // The pointer leads into the log, and the next load result can move the log's memory, so use
    // it at once and do not keep it over a message pump.
    const LoadResult* resultOf (juce::uint64 token) const
    {
        for (auto& l : loads)
            if (l.token == token)
                return &l;

        return nullptr;
    }

    /** Renders one block, giving the read-ahead thread a moment when the audio stands still. */
    void renderBlock()
    {
        const auto before = engine().getPositionSeconds();
        driver->render (blockSize);

        if (engine().getPositionSeconds() == before)
            juce::Thread::sleep (1);
    }

    /** Runs the load results and the callback until the player's newest request has been answered
        and, when its file opened, the engine holds it as the current track.
    */
    bool settle()
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (juce::Time::getMillisecondCounter() < end)
        {
            // Read anew on each pass. When a file cannot be opened the player may ask for the next
            // one, and the wait then goes on for that token, so a whole chain of unreadable files
            // is over when this returns.
            const auto token = player->getLoadToken();

            if (resultOf (token) != nullptr)
            {
                // A failed load too: the engine then drops the old track and reports nothing active.
                if (engine().getCurrentToken() == token)
                    return true;

                renderBlock();
            }
            else
            {
                // Pumps for at most 20 ms at a time, so that the outer loop can check its own time
                // limit.
                pumpMessagesUntil ([&] { return resultOf (player->getLoadToken()) != nullptr; }, 20);
            }
        }

        ADD_FAILURE() << "the load of token " << player->getLoadToken() << " was not answered";
        return false;
    }

    /** A request becomes the engine's current track by the callback alone, no message handled. */
    bool promote (juce::uint64 token)
    {
        // For requests that settle does not wait for, such as an unload, whose token is newer than
        // the player's own load token. With no message handled, the player cannot react in between
        // either.
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (engine().getCurrentToken() != token)
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            renderBlock();
        }

        return true;
    }

    bool renderTo (double seconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        // The position moves a block at a time, so it may end slightly past the wanted second, and
        // the tests leave room for that.
        while (engine().getPositionSeconds() < seconds)
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            renderBlock();
        }

        return true;
    }

    /** Plays the current track to its end and lets the player's timer take the engine's flag:
        called here, or the running timer when 'byRunningTimer' is set.
    */
    bool playToEnd (bool byRunningTimer = false)
    {
        // Without this check a track that is paused or not yet taken over would look like one that
        // had already ended, and the test would pass for the wrong reason.
        if (! engine().isPlaying() || engine().getCurrentToken() != player->getLoadToken())
        {
            ADD_FAILURE() << "nothing plays";
            return false;
        }

        const auto end = juce::Time::getMillisecondCounter() + 10000;

        while (engine().isPlaying())
        {
            if (juce::Time::getMillisecondCounter() >= end)
            {
                ADD_FAILURE() << "the track did not end";
                return false;
            }

            renderBlock();
        }

        EXPECT_GE (engine().getPositionSeconds(), engine().getLengthSeconds() - 1.0e-9);

        // The device goes on rendering until the 20 Hz timer comes round.
        driver->render ((int) (rate * 0.05));

        if (! byRunningTimer)
        {
            player->timerCallback();
            return true;
        }

        const auto token = player->getLoadToken();
        // The timer's work is seen by a new load token. Repeat one starts the same track again
        // under its old token, so it cannot be tested with the running timer.
        const auto taken = pumpMessagesUntil ([&] { return player->getLoadToken() != token; }, 2000);
        EXPECT_TRUE (taken) << "the timer did not take the end of the track";
        return taken;
    }

    void setRepeat (int mode)
    {
        // Each call steps from off (0) to all (1) to one (2) and round again. A mode outside 0 to
        // 2 would keep this loop running for good.
        while ((int) player->getRepeat() != mode)
            player->cycleRepeat();
    }

    // There is no range check, so the row must exist. The shared pointer keeps the track alive and
    // the same object even when a later sort or removal moves or drops its row.
    std::shared_ptr<Track> at (int index) const { return player->getPlaylist()[(size_t) index]; }

    /** The playlist as the original indices of its tracks (their ids, for tracks added once each). */
    std::vector<int> order() const
    {
        std::vector<int> ids;

        for (auto& t : player->getPlaylist())
            ids.push_back ((int) t->id);

        return ids;
    }

    static std::vector<int> idsOf (const std::vector<std::shared_ptr<Track>>& tracks)
    {
        std::vector<int> ids;

        for (auto& t : tracks)
            ids.push_back ((int) t->id);

        return ids;
    }

    // Destroyed in reverse order, so the driver goes before the player and the folder with the
    // files goes last.
    TempFolder folder;
    std::vector<LoadResult> loads;
    int changes = 0;
    std::unique_ptr<Player> player;
    std::unique_ptr<CallbackDriver> driver;
};

using PlayerOrder = PlayerFixture;
using PlayerTransport = PlayerFixture;
using PlayerUnreadable = PlayerFixture;
using PlayerAnalysisResults = PlayerFixture;
using PlayerLevel = PlayerFixture;
using PlayerAdd = PlayerFixture;
using PlayerSort = PlayerFixture;
using PlayerRemove = PlayerFixture;
} // namespace

//==============================================================================
TEST_F (PlayerOrder, SkipsWrapAndTrackEndsFollowRepeat)
{
    const auto files = musicFiles (3, 0.5);

    enum Action
    {
        skip,
        trackEnd,
        trackEndByTimer
    };

    // The playlist has rows 0 to 2. A skip on row 2 wraps to 0 and plays on even with repeat off,
    // while the track's own end there only cues row 0. Repeat one acts on a track's end and takes
    // no notice of shuffle.
    const struct
    {
        const char* name;
        Action action;
        int repeat;
        bool shuffle;
        int start;
        int expected; // -1: the same track again
        bool playing;
    } cases[] = {
        { "skip on the first", skip, 0, false, 0, 1, true },
        { "skip on the last wraps with repeat off", skip, 0, false, 2, 0, true },
        { "end of a middle track", trackEnd, 0, false, 1, 2, true },
        { "end of a middle track, taken by the running timer", trackEndByTimer, 0, false, 0, 1, true },
        { "end of the last, repeat off: the first is cued", trackEnd, 0, false, 2, 0, false },
        { "end of the last, repeat all", trackEnd, 1, false, 2, 0, true },
        { "repeat one restarts", trackEnd, 2, false, 1, -1, true },
        { "repeat one restarts in shuffle", trackEnd, 2, true, 1, -1, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePlayer();
        add (files);
        setRepeat (c.repeat);

        if (c.shuffle)
            player->toggleShuffle();

        player->playIndex (c.start);
        ASSERT_TRUE (settle());
        ASSERT_TRUE (engine().isPlaying());

        // The player's token and the engine's newest request are both kept, since a reload that
        // the player did not record as its own would show only in the second.
        const auto token = player->getLoadToken();
        const auto requests = engine().getLatestToken();
        const auto bag = player->getShuffleBag();

        if (c.action == skip)
            player->next();
        else
            ASSERT_TRUE (playToEnd (c.action == trackEndByTimer));

        ASSERT_TRUE (settle());

        if (c.expected < 0)
        {
            EXPECT_EQ (player->getCurrentIndex(), c.start);
            EXPECT_EQ (player->getLoadToken(), token);
            EXPECT_EQ (engine().getLatestToken(), requests) << "no new load";
            // Starting the same track again draws nothing from the bag, or other tracks would be
            // lost from the cycle.
            EXPECT_EQ (player->getShuffleBag(), bag);
            driver->render (blockSize * 4);
            EXPECT_LT (engine().getPositionSeconds(), 0.25) << "from the start again";
        }
        else
        {
            EXPECT_EQ (player->getCurrentIndex(), c.expected);
            EXPECT_NE (player->getLoadToken(), token);
            driver->render (blockSize * 4);
            // 4 blocks are 0.128 s, and the margin of 0.1 s allows for what settle rendered. A
            // cued track must still stand at 0 after the same blocks.
            EXPECT_NEAR (player->position(), c.playing ? blockSize * 4 / rate : 0.0, 0.1);
        }

        EXPECT_EQ (engine().isActive(), c.playing);
        EXPECT_EQ (engine().isPlaying(), c.playing);
    }
}

TEST_F (PlayerOrder, ShuffleCyclesPlayEveryTrackOnceAndTheNextIsCuedWithAnotherFirst)
{
    add (musicFiles (4, 0.25));
    player->toggleShuffle();
    EXPECT_EQ (player->getShuffleBag().size(), 4u);

    // Each cycle's end has a one in four chance to show a track that ended coming first again.
    std::shared_ptr<Track> lastOfCycle;

    // A draw that allowed the ended track would miss it three times in four. Over 16 cycle ends
    // that leaves a chance of 0.75 to the power of 16, about 1 in 100, that such a fault goes
    // unseen.
    for (int cycle = 0; cycle < 16; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));

        if (cycle == 0)
            player->next();
        else
            player->playPause(); // the cued first of the new cycle

        ASSERT_TRUE (settle());
        std::set<Track*> played;

        for (int k = 0; k < 4; ++k)
        {
            auto t = player->currentTrack();
            ASSERT_NE (t, nullptr);
            ASSERT_TRUE (engine().isPlaying()) << "track " << k;

            if (k == 0 && lastOfCycle != nullptr)
            {
                EXPECT_NE (t, lastOfCycle) << "the track that just ended came first again";
            }

            EXPECT_TRUE (played.insert (t.get()).second) << "track " << k << " played twice in a cycle";
            EXPECT_EQ (std::count (player->getShuffleBag().begin(), player->getShuffleBag().end(), t), 0);
            // A drawn track leaves the bag as it becomes current, so the bag shrinks from 3 to 0
            // over the four tracks. The end of the fourth finds it empty and starts a new cycle.
            EXPECT_EQ (player->getShuffleBag().size(), (size_t) (3 - k));

            lastOfCycle = t;
            ASSERT_TRUE (playToEnd());
            ASSERT_TRUE (settle());
        }

        // The end of the cycle with repeat off: the next cycle waits, stopped, on another track.
        EXPECT_FALSE (engine().isActive());
        EXPECT_NE (player->currentTrack(), lastOfCycle);
        // The new cycle has all 4 tracks: one is cued and 3 wait, among them the one that just
        // ended, which may come at any later place.
        EXPECT_EQ (player->getShuffleBag().size(), 3u);
        EXPECT_EQ (std::count (player->getShuffleBag().begin(), player->getShuffleBag().end(), lastOfCycle), 1);
    }

    // With repeat all the cycle's end goes on playing, with another track.
    setRepeat (1);
    player->playPause();
    ASSERT_TRUE (settle());

    for (int k = 0; k < 4; ++k)
    {
        lastOfCycle = player->currentTrack();
        ASSERT_TRUE (playToEnd());
        ASSERT_TRUE (settle());
    }

    EXPECT_TRUE (engine().isPlaying());
    EXPECT_NE (player->currentTrack(), lastOfCycle);
    // One fewer than after a cued cycle above: going straight on under repeat all starts the new
    // cycle with a smaller bag than stopping does.
    EXPECT_EQ (player->getShuffleBag().size(), 2u);
}

TEST_F (PlayerOrder, PreviousRestartsAfterThreeSecondsAndGoesBackBefore)
{
    const auto files = musicFiles (4, 4.0);

    // The files last 4 s, so a track can be played past the 3 s mark without ending. The expected
    // -1 in the last case marks a target that depends on the draw and is looked up in the tracks
    // played.
    const struct
    {
        const char* name;
        bool shuffle;
        int start;
        double at;
        bool restarts;
        int expected; // without shuffle: the index it goes back to
    } cases[] = {
        { "3.5 s in restarts", false, 2, 3.5, true, 2 },
        { "2 s in goes back", false, 2, 2.0, false, 1 },
        { "the first within 3 s restarts", false, 0, 1.0, true, 0 },
        { "shuffle 3.5 s in restarts", true, 2, 3.5, true, 2 },
        { "shuffle 2 s in goes to the one played before", true, 2, 2.0, false, -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePlayer();
        add (files);

        if (c.shuffle)
            player->toggleShuffle();

        // Three tracks played in turn; in shuffle the last two come from the bag.
        std::vector<std::shared_ptr<Track>> played;
        player->playIndex (c.shuffle ? 1 : c.start);
        ASSERT_TRUE (settle());
        played.push_back (player->currentTrack());

        if (c.shuffle)
        {
            for (int k = 0; k < 2; ++k)
            {
                player->next();
                ASSERT_TRUE (settle());
                played.push_back (player->currentTrack());
            }
        }

        ASSERT_TRUE (renderTo (c.at));
        const auto token = player->getLoadToken();
        const auto index = player->getCurrentIndex();
        player->previous();

        if (c.restarts)
        {
            EXPECT_EQ (player->getLoadToken(), token);
            EXPECT_EQ (player->getCurrentIndex(), index);
            // A restart keeps the track loaded and moves the position from 3.5 s to 0. After 8
            // more blocks it should be near 0.256 s, so 0.5 tells the two apart.
            driver->render (blockSize * 8);
            EXPECT_LT (player->position(), 0.5);
            EXPECT_TRUE (engine().isPlaying());
            continue;
        }

        ASSERT_TRUE (settle());
        EXPECT_NE (player->getLoadToken(), token);
        EXPECT_TRUE (engine().isPlaying());

        if (! c.shuffle)
        {
            EXPECT_EQ (player->getCurrentIndex(), c.expected);
            continue;
        }

        // Back through the history, each left track going to the front of the bag, so that the
        // skips then replay the same way forward.
        EXPECT_EQ (player->currentTrack(), played[1]);
        // If 1, X and Y were played, going back from Y gives X as current and puts Y at the front
        // of the bag. Going back again gives 1 with X before Y, and two skips then bring X and Y
        // in their old order.
        EXPECT_EQ (player->getShuffleBag().front(), played[2]);
        player->previous();
        ASSERT_TRUE (settle());
        EXPECT_EQ (player->currentTrack(), played[0]);
        EXPECT_TRUE (player->getHistory().empty());

        for (int k = 1; k <= 2; ++k)
        {
            player->next();
            ASSERT_TRUE (settle());
            EXPECT_EQ (player->currentTrack(), played[(size_t) k]);
        }
    }
}

TEST_F (PlayerTransport, PlayPauseStartsPausesAndResumesAndStopRewinds)
{
    // Done before any track is added: the engine's request counter still at 0 proves that nothing
    // was asked of it.
    player->playPause();
    EXPECT_EQ (engine().getLatestToken(), 0u) << "an empty playlist loads nothing";

    add (musicFiles (2, 2.0));
    player->playPause();
    ASSERT_TRUE (settle());
    EXPECT_EQ (player->getCurrentIndex(), 0);
    EXPECT_TRUE (engine().isPlaying());

    ASSERT_TRUE (renderTo (0.5));
    const auto token = player->getLoadToken();
    player->playPause();
    EXPECT_FALSE (engine().isActive());
    // isActive changes with the call, but the position belongs to the callback. A few blocks let
    // the pause take effect before the position is noted, and the next few show that it stands
    // still.
    driver->render (blockSize * 4);
    const auto pausedAt = player->position();
    driver->render (blockSize * 4);
    EXPECT_EQ (player->position(), pausedAt);

    player->playPause();
    EXPECT_TRUE (engine().isActive());
    ASSERT_TRUE (renderTo (pausedAt + 0.1));

    player->stop();
    EXPECT_FALSE (engine().isActive());
    // The rewind too shows only once the callback has run, so the position is read after some
    // blocks.
    driver->render (blockSize * 4);
    EXPECT_EQ (player->position(), 0.0);
    EXPECT_EQ (player->getLoadToken(), token) << "the transport keeps the loaded track";
    EXPECT_EQ (player->getCurrentIndex(), 0);

    // Out-of-range rows change nothing.
    for (int row : { -1, 2, 99 })
    {
        player->playIndex (row);
        EXPECT_EQ (player->getCurrentIndex(), 0);
        EXPECT_EQ (player->getLoadToken(), token);
    }
}

//==============================================================================
TEST_F (PlayerUnreadable, TenFilesWithTheFirstUnreadableStartTheSecond)
{
    juce::StringArray paths;
    // The names are padded to two digits, so sorting them as text or by number gives the same
    // order and the unreadable file is first either way.
    paths.add (garbage ("01.wav").getFullPathName());

    for (int i = 2; i <= 10; ++i)
        paths.add (music (juce::String (i).paddedLeft ('0', 2) + ".wav", 0.25).getFullPathName());

    player->addFiles (paths, true);
    ASSERT_TRUE (settle());

    ASSERT_EQ (player->getPlaylist().size(), 10u);
    EXPECT_EQ (player->getCurrentIndex(), 1);
    EXPECT_TRUE (at (0)->unreadable);
    EXPECT_FALSE (at (1)->unreadable);
    // Exactly two requests: the failed one and its follower. The other eight files must not be
    // opened for playing.
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_FALSE (loads[0].ok);
    EXPECT_TRUE (loads[1].ok);
    EXPECT_TRUE (engine().isPlaying());
}

TEST_F (PlayerUnreadable, OneUnreadableFileOpenedAloneStaysCurrent)
{
    const auto good = musicFiles (2, 1.0);

    const struct
    {
        const char* name;
        juce::File file;
        bool listPlaying;
    } cases[] = {
        { "garbage bytes", garbage ("garbage.wav"), false },
        { "a missing file", folder.file ("missing.wav"), false },
        { "an empty file", folder.write ("empty.wav", {}), false },
        { "garbage opened while a list plays", garbage ("garbage.wav"), true },
    };

    // A file opened by itself is the one the listener asked for, so a failure must stay visible on
    // it. Moving on, as the test above expects for ten files opened together, would hide it.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePlayer();

        if (c.listPlaying)
        {
            add (good);
            player->next();
            ASSERT_TRUE (settle());
            ASSERT_TRUE (engine().isPlaying());
        }

        // Only the requests from here on count, because the cases with a playing list have already
        // used one for its first track.
        const auto requests = engine().getLatestToken();
        player->addFiles ({ c.file.getFullPathName() }, true);
        ASSERT_TRUE (settle());
        // A tick of the timer is where a wrong move to the next track would start.
        player->timerCallback();
        ASSERT_TRUE (settle());

        // With a list the opened file is appended after its 2 tracks and so has row 2, otherwise
        // it is the only row.
        const auto index = c.listPlaying ? 2 : 0;
        EXPECT_EQ (player->getCurrentIndex(), index);
        EXPECT_TRUE (at (index)->unreadable);
        EXPECT_EQ (engine().getLatestToken(), requests + 1) << "loaded once";
        EXPECT_FALSE (engine().isActive());
    }
}

TEST_F (PlayerUnreadable, EveryFileUnreadableStopsAfterOneRound)
{
    juce::StringArray paths;

    for (int i = 1; i <= 4; ++i)
        paths.add (garbage ("bad" + juce::String (i) + ".wav").getFullPathName());

    // Repeat all and shuffle have no natural end, so without a stop after one round four broken
    // files would be tried for ever.
    const struct
    {
        const char* name;
        int repeat;
        bool shuffle;
    } cases[] = {
        { "repeat off", 0, false },
        { "repeat all", 1, false },
        { "shuffle, repeat all", 1, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePlayer();
        setRepeat (c.repeat);

        if (c.shuffle)
            player->toggleShuffle();

        player->addFiles (paths, true);
        ASSERT_TRUE (settle());
        player->timerCallback();
        ASSERT_TRUE (settle());

        // Tokens count from 1 on a fresh player, so 4 means one request a file. The timer tick and
        // the second settle before it give a wrong fifth request time to appear.
        EXPECT_EQ (engine().getLatestToken(), 4u);
        ASSERT_EQ (loads.size(), 4u);
        std::set<int> tried;

        for (auto& l : loads)
        {
            EXPECT_FALSE (l.ok);
            tried.insert (l.index);
        }

        // The index noted for each result shows which file was tried. A file tried twice would
        // leave another one out of this set.
        EXPECT_EQ (tried, (std::set<int> { 0, 1, 2, 3 })) << "each file once";

        for (auto& t : player->getPlaylist())
            EXPECT_TRUE (t->unreadable);

        EXPECT_FALSE (engine().isActive());
    }
}

TEST_F (PlayerAnalysisResults, AFindingThatThePlayingFileIsBrokenStopsIt)
{
    add (musicFiles (2, 2.0));
    player->playIndex (0);
    ASSERT_TRUE (settle());
    ASSERT_TRUE (engine().isPlaying());

    const auto requests = engine().getLatestToken();
    auto other = at (1);
    // The test writes the result into the track and reports it itself, in place of the analysis
    // worker. The order matters: the player reads the fields when onTrackChanged is called.
    other->analysed = other->unreadable = true;
    player->onTrackChanged (other);
    EXPECT_EQ (engine().getLatestToken(), requests) << "another track's result leaves playback alone";
    EXPECT_TRUE (engine().isActive());

    auto t = player->currentTrack();
    t->analysed = t->unreadable = true;
    player->onTrackChanged (t);
    EXPECT_EQ (engine().getLatestToken(), requests + 1) << "the engine unloads";
    // An unload is a request like a load, so the engine still has to take it over in its callback
    // before the old track is gone.
    EXPECT_TRUE (promote (engine().getLatestToken()));
    EXPECT_FALSE (engine().isActive());
    EXPECT_EQ (player->currentTrack(), t) << "it stays current, shown as unreadable";
}

TEST_F (PlayerAnalysisResults, OnlyTheCurrentTrackKeepsItsCoverAndWaveform)
{
    addAbsent (3);
    const juce::Image picture (juce::Image::RGB, 8, 8, true);
    const std::vector<float> wave (1200, 0.5f);
    const auto holds = [&] (int i) { return at (i)->cover.isValid() && at (i)->waveform == wave; };
    // A capacity of 0 means that the memory was given back. A vector that was only cleared would
    // be empty and still hold room for its 1200 points, which adds up over a long playlist.
    const auto released = [&] (int i) { return ! at (i)->cover.isValid() && at (i)->waveform.capacity() == 0; };

    player->selectTrack (0, false, 0.0);

    for (int i = 0; i < 3; ++i)
    {
        at (i)->cover = picture;
        at (i)->waveform = wave;
    }

    player->onTrackChanged (at (0));
    player->onTrackChanged (at (1));
    EXPECT_TRUE (holds (0));
    EXPECT_TRUE (released (1));

    player->selectTrack (2, false, 0.0);
    EXPECT_TRUE (released (0)) << "dropped when it stopped being current";
    // Track 2 was given its picture and waveform before it was selected, and no change was
    // reported for it since, so becoming current must not drop what it has.
    EXPECT_TRUE (holds (2));

    at (1)->cover = picture;
    at (1)->waveform = wave;
    // With shuffle on, going back follows the history from row 2 to row 0. Without it the row
    // above, row 1, would come. The step to row 2 was made with shuffle off, so the history is
    // kept then too.
    player->toggleShuffle();
    player->previous(); // back to the first, through the history
    EXPECT_EQ (player->getCurrentIndex(), 0);
    EXPECT_TRUE (released (2));
}

TEST_F (PlayerAnalysisResults, ATrackMeasuredEarlierGetsItsWaveformBackWhenItBecomesCurrent)
{
    add (musicFiles (2, 2.0));
    player->selectTrack (0, false, 0.0);
    const auto analysed = [this] { return at (0)->analysed && at (1)->analysed; };
    // The worker measures both real files here. Both results arrive, but only the current track
    // keeps its 1200 points.
    ASSERT_TRUE (pumpMessagesUntil (analysed, 20000));
    ASSERT_EQ (at (0)->waveform.size(), 1200u);
    EXPECT_TRUE (at (1)->waveform.empty());
    const auto measured = at (0)->waveform;

    player->selectTrack (1, false, 0.0);
    EXPECT_TRUE (at (0)->waveform.empty());
    ASSERT_TRUE (pumpMessagesUntil ([this] { return at (1)->waveform.size() == 1200; }, 10000)) << "from the cache";

    player->selectTrack (0, false, 0.0);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return at (0)->waveform.size() == 1200; }, 10000));
    // The cached waveform comes back scaled so that its largest point is 1, and in 255 steps. A
    // point of 0.4 under a largest of 0.8 returns as 0.5, off by at most half a step, about 0.002.
    const auto largest = *std::max_element (measured.begin(), measured.end());

    for (size_t i = 0; i < measured.size(); ++i)
        ASSERT_NEAR (at (0)->waveform[i], measured[i] / largest, 0.5 / 255.0 + 1e-6) << "point " << i;
}

//==============================================================================
TEST (PlayerLevelGain, BringsTracksTowardsTheTargetWithinItsLimits)
{
    // The gain is -14 minus the loudness, so -20 gives +6. The peak may then reach -0.5 at most:
    // at -30 with a peak of -1 the wanted 16 is cut to 0.5. Last come the limits of +12 and -20,
    // so +10 LUFS, which asks for -24, gets -20. Loudness of -70 or less, or none, gives 0.
    const struct
    {
        const char* name;
        bool analysed;
        float lufs;
        float peak;
        bool mono;
        float gain;
    } cases[] = {
        { "-20 LUFS, peak -10", true, -20.0f, -10.0f, false, 6.0f },
        { "-8 LUFS, peak -1: cut", true, -8.0f, -1.0f, false, -6.0f },
        { "-30 LUFS, peak -1: the peak ceiling", true, -30.0f, -1.0f, false, 0.5f },
        { "-40 LUFS, peak -30: the boost limit", true, -40.0f, -30.0f, false, 12.0f },
        { "-40 LUFS, no peak", true, -40.0f, -100.0f, false, 12.0f },
        { "-69 LUFS", true, -69.0f, -60.0f, false, 12.0f },
        { "-70 LUFS: no usable loudness", true, -70.0f, -60.0f, false, 0.0f },
        { "-75 LUFS", true, -75.0f, -60.0f, false, 0.0f },
        { "no loudness", true, -100.0f, -100.0f, false, 0.0f },
        { "+10 LUFS: the cut limit", true, 10.0f, 0.0f, false, -20.0f },
        { "-34.5 LUFS, a peak above full scale", true, -34.5f, 3.0f, false, -3.5f },
        { "-30 LUFS, a float file peaking at +25: still at most 20 dB of cut", true, -30.0f, 25.0f, false, -20.0f },
        { "not analysed", false, -20.0f, -10.0f, false, 0.0f },
        // Our measurement of a mono file is already that of its sound on both sides.
        { "mono -20 LUFS, peak -10", true, -20.0f, -10.0f, true, 6.0f },
        { "mono -8 LUFS, peak -1", true, -8.0f, -1.0f, true, -6.0f },
        { "a loudness that is not a number", true, std::nanf (""), -10.0f, false, 0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The gain depends on the track alone, so a bare one without player or file will do.
        Track t { juce::File ("/music/t.wav") };
        t.analysed = c.analysed;
        t.lufs = c.lufs;
        t.peak = c.peak;
        t.mono = c.mono;
        EXPECT_NEAR (Player::levellingGainDb (t), c.gain, 1.0e-4f);
    }
}

TEST_F (PlayerLevel, EvenModeGivesTheCurrentTrackItsGain)
{
    add ({ music ("stereo.wav", 1.0), music ("mono.wav", 1.0, 1) });
    player->selectTrack (0, false, 0.0);
    ASSERT_TRUE (settle());
    auto t = player->currentTrack();

    EXPECT_FALSE (player->isEven());
    player->toggleEven();
    EXPECT_TRUE (player->isEven());

    // Even off gives every track 0 dB; on again, the current track's gain comes back.
    t->analysed = true;
    // -14 less -20 gives the 6 dB expected below, and the peak of -10 then reaches -4, under the
    // ceiling, so that limit plays no part.
    t->lufs = -20.0f;
    t->peak = -10.0f;
    t->mono = false;
    player->onTrackChanged (t);
    player->toggleEven();
    // The track and its loudness are unchanged, so the 0 dB comes from the mode alone. The report
    // that follows must not bring the gain back while the mode is off.
    EXPECT_EQ (engine().getLevelGainDb(), 0.0f);
    player->onTrackChanged (t);
    EXPECT_EQ (engine().getLevelGainDb(), 0.0f);
    player->toggleEven();
    EXPECT_NEAR (engine().getLevelGainDb(), 6.0f, 1.0e-4f);

    // A change of another track leaves the gain alone; the next current track brings its own.
    auto other = at (1);
    other->analysed = true;
    other->lufs = -10.0f;
    other->peak = -2.0f;
    other->mono = true;
    player->onTrackChanged (other);
    EXPECT_NEAR (engine().getLevelGainDb(), 6.0f, 1.0e-4f);
    player->playIndex (1);
    // The new gain is checked once the engine has switched to the second track. promote handles no
    // messages, so an analysis result still waiting in the queue cannot replace the values set by
    // hand. -14 less -10 gives -4.
    ASSERT_TRUE (promote (player->getLoadToken()));
    EXPECT_NEAR (engine().getLevelGainDb(), -4.0f, 1.0e-4f);
}

//==============================================================================
TEST_F (PlayerAdd, DuplicatesCollapseIntoTheRowAlreadyThere)
{
    const auto a = music ("a.wav", 1.0), b = music ("b.wav", 1.0), c = music ("c.wav", 1.0);
    const auto upper = music ("A.wav", 1.0);

    // The second a is dropped within one call, and the b and a of the next call against rows
    // already there. Only the new path takes an id, so the ids stay without gaps.
    add ({ a, a, b });
    EXPECT_EQ (order(), (std::vector<int> { 0, 1 }));
    add ({ b, upper, a });
    EXPECT_EQ (order(), (std::vector<int> { 0, 1, 2 })) << "paths match exactly, case included";
    EXPECT_EQ (at (2)->file, upper);

    // Playing a file already present plays its row and keeps the known sort.
    player->sortBy (SortColumn::title, false);
    const auto sorted = order();
    EXPECT_EQ (order(), (std::vector<int> { 1, 0, 2 })) << "b, then a and A as equals";
    const auto bRow = 0;
    const auto tokenBefore = player->getLoadToken();
    // Passed by reference: the player sets it to false once it has started something, so a caller
    // that adds files in several batches starts playback only once.
    bool play = true;
    player->addTracks ({ b }, play, false);
    EXPECT_FALSE (play) << "the caller learns that playback started";
    EXPECT_EQ (order(), sorted);
    EXPECT_EQ (player->getCurrentIndex(), bRow);
    EXPECT_NE (player->getLoadToken(), tokenBefore);
    EXPECT_EQ (player->getSortColumn(), SortColumn::title);
    EXPECT_FALSE (player->isSortAscending());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (engine().isPlaying());

    // A new file among known ones: the first named plays, even when it is the known one, and the
    // appended track ends the known sort.
    play = true;
    // a is in the list already and c is new, so c goes to the end as row 3 with the next free id.
    // Where it lands has nothing to do with the title order, so the player can no longer call the
    // list sorted.
    player->addTracks ({ a, c }, play, true);
    EXPECT_FALSE (play);
    EXPECT_EQ (player->getPlaylist().size(), 4u);
    EXPECT_EQ (player->currentTrack()->file, a);
    EXPECT_EQ (at (3)->file, c);
    EXPECT_EQ (at (3)->id, 3);
    EXPECT_EQ (player->getSortColumn(), SortColumn::none);

    // Nothing to add still asks for no playback and keeps the sort.
    player->sortBy (SortColumn::number, true);
    play = true;
    player->addTracks ({}, play, false);
    EXPECT_TRUE (play);
    EXPECT_EQ (player->getSortColumn(), SortColumn::number);
}

//==============================================================================
TEST_F (PlayerSort, EachColumnBothWaysKeepingTheCurrentTrack)
{
    addAbsent (5);

    // Each column puts the five tracks in an order of its own where it can, so sorting by a wrong
    // field would show. Titles and artists mix case, accents and numbers, so "track 2" must come
    // before "Track 10". One literal is split because a hex escape would otherwise swallow the
    // letters b and c after it.
    const struct
    {
        const char* title;
        const char* artist;
        float bpm;
        int key;
        float lufs;
        double seconds;
    } fields[] = {
        { "Track 10", "beta", 120.0f, 21, -9.0f, 200.0 },
        { "track 2", "Alpha", 0.0f, 0, -100.0f, 3.5 },
        { "\xc3\x81"
          "bc",
          "gamma 10",
          90.5f,
          16,
          -23.5f,
          61.0 },
        { "b", "gamma 9", 174.0f, 7, -14.0f, 0.0 },
        { "Track 1", "\xc3\xa1lpha 2", 60.0f, -1, -30.0f, 1000.0 },
    };

    for (int i = 0; i < 5; ++i)
    {
        auto t = at (i);
        t->title = juce::String::fromUTF8 (fields[i].title);
        t->artist = juce::String::fromUTF8 (fields[i].artist);
        t->bpm = fields[i].bpm;
        t->key = fields[i].key;
        t->lufs = fields[i].lufs;
        t->seconds = fields[i].seconds;
    }

    // Row 2 moves in several of the sorts, so the player has to follow the track and not its old
    // row number.
    player->selectTrack (2, false, 0.0);
    const auto current = player->currentTrack();

    const struct
    {
        int column;
        std::vector<int> ascending;
    } cases[] = {
        { 2, { 2, 3, 4, 1, 0 } }, // natural, case and accents aside
        { 3, { 1, 4, 0, 3, 2 } },
        { 4, { 1, 4, 2, 0, 3 } },
        { 5, { 0, 1, 2, 3, 4 } }, // 8A, 8B, 9A, 9B, none
        { 6, { 1, 4, 2, 3, 0 } },
        { 7, { 3, 1, 2, 0, 4 } },
        { 1, { 0, 1, 2, 3, 4 } },
        { 0, { 0, 1, 2, 3, 4 } }, // an unknown column sorts as "#"
        { 8, { 0, 1, 2, 3, 4 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE ("column " + juce::String (c.column));

        for (bool ascending : { true, false })
        {
            player->sortBy (SortColumn::lufs, ascending); // another order first, so that each sort has work to do
            // Set back after the preparing sort, so that the count of 1 belongs to the sort under
            // test.
            changes = 0;
            player->sortBy ((SortColumn) c.column, ascending);

            auto expected = c.ascending;

            // No two tracks share a value in a column, so descending is the exact mirror image.
            // With equal values it would not be, as a later test shows.
            if (! ascending)
                std::reverse (expected.begin(), expected.end());

            EXPECT_EQ (order(), expected) << (ascending ? "ascending" : "descending");
            EXPECT_EQ ((int) player->getSortColumn(), c.column);
            EXPECT_EQ (player->isSortAscending(), ascending);
            EXPECT_EQ (player->currentTrack(), current);
            EXPECT_TRUE (player->isPlaylistDirty());
            EXPECT_EQ (changes, 1);
        }
    }
}

TEST_F (PlayerSort, KeysFollowTheWheelWithUnknownKeysLast)
{
    // 1A, 1B, 2A, 2B ... 12A, 12B: each minor key just before its relative major.
    const std::vector<int> wheelOrder { 20, 11, 15, 6, 22, 1, 17, 8, 12, 3, 19, 10, 14, 5, 21, 0, 16, 7, 23, 2, 18, 9, 13, 4 };

    // The value is twice the number on the wheel, plus 1 for B. Key 21 is 8A and gives 16, key 0
    // is 8B and gives 17. The highest, 12B, is 25, so 99 puts unknown keys after all others.
    EXPECT_EQ (Player::wheel (0), 17);
    EXPECT_EQ (Player::wheel (21), 16);
    EXPECT_EQ (Player::wheel (-1), 99);

    // The list starts at 1A, whose value is 2, so the entry at place i must give i + 2.
    for (size_t i = 0; i < wheelOrder.size(); ++i)
        EXPECT_EQ (Player::wheel (wheelOrder[i]), (int) i + 2) << "key " << wheelOrder[i];

    addAbsent (26);
    std::vector<int> keys;

    // 5 and 24 have no common factor, so the steps 3, 8, 13, 18, 23, 4 and so on meet each key
    // once before they repeat.
    for (int i = 0; i < 24; ++i)
        keys.push_back ((i * 5 + 3) % 24); // every key once, scrambled

    // The later place is filled first. The second insertion then pushes it on by one, so the
    // unknown keys end up at rows 2 and 8, apart from each other.
    keys.insert (keys.begin() + 7, -1);
    keys.insert (keys.begin() + 2, -1);

    for (size_t i = 0; i < keys.size(); ++i)
        at ((int) i)->key = keys[i];

    auto sortedKeys = [this] {
        std::vector<int> k;

        for (auto& t : player->getPlaylist())
            k.push_back (t->key);

        return k;
    };

    auto expected = wheelOrder;
    expected.push_back (-1);
    expected.push_back (-1);
    player->sortBy (SortColumn::key, true);
    EXPECT_EQ (sortedKeys(), expected);

    // The two unknown keys keep the order of their adding, in both directions.
    EXPECT_LT (at (24)->id, at (25)->id);
    player->sortBy (SortColumn::key, false);
    // Only the key values can be mirrored like this. The two unknown keys look alike here, so the
    // ids are compared as well to see that they did not change places.
    std::reverse (expected.begin(), expected.end());
    EXPECT_EQ (sortedKeys(), expected);
    EXPECT_LT (at (0)->id, at (1)->id);
}

TEST_F (PlayerSort, TextSortsAgreeWithTheOrderThatNewValuesAreCheckedAgainst)
{
    // A sorted playlist that before() finds out of order would lose its known sort at the next
    // analysis result; equal texts must stay in the order they had.
    const char* texts[] = { "Track 10", "track 9", "Track 09", "track 009", "", " ", "a", "A", "\xc3\xa0", "\xc3\x80"
                                                                                                           "b",
                            "ab",
                            "a b",
                            "a-b",
                            "a10b",
                            "a9b",
                            "Stra\xc3\x9f"
                            "e",
                            "Strasse",
                            "\xc5\x92uvre",
                            "oeuvre",
                            "\xe6\x97\xa5\xe6\x9c\xac",
                            "\xd0\x96",
                            "1",
                            "01",
                            "1.5",
                            "1,5",
                            "x\xcc\x81",
                            "\xc3\xbd",
                            "~",
                            "zz" };
    const auto count = (int) std::size (texts);
    addAbsent (count);

    for (int i = 0; i < count; ++i)
    {
        at (i)->title = juce::String::fromUTF8 (texts[i]);
        // Steps of 7 through the 29 texts reach each one once, so the artists are the same texts
        // in another order and the two columns sort differently.
        at (i)->artist = juce::String::fromUTF8 (texts[(i * 7) % count]);
    }

    for (int column : { 2, 3 })
    {
        for (bool ascending : { true, false })
        {
            SCOPED_TRACE ("column " + juce::String (column) + (ascending ? " ascending" : " descending"));
            // Back to the order of adding before each sort, so that equal texts start with rising
            // ids and a swap among them can be seen afterwards.
            player->sortBy (SortColumn::number, true);
            player->sortBy ((SortColumn) column, ascending);

            for (int i = 1; i < count; ++i)
            {
                const auto& p = *at (i - 1);
                const auto& n = *at (i);
                // before() is a strict comparison, so equal neighbours pass in both directions.
                // Ascending is wrong if the lower row belongs before the upper one, descending if
                // the upper belongs before the lower.
                const auto wrongWay = ascending ? Player::before ((SortColumn) column, n, p) : Player::before ((SortColumn) column, p, n);
                EXPECT_FALSE (wrongWay) << "row " << i;

                if (! Player::before ((SortColumn) column, p, n) && ! Player::before ((SortColumn) column, n, p))
                {
                    EXPECT_LT (p.id, n.id) << "equal texts at row " << i;
                }
            }

            for (int i = 0; i < count; ++i)
            {
                // Nothing about the track has changed, so each report must find the row in its
                // place and keep the known sort.
                player->onTrackChanged (at (i));
                ASSERT_EQ ((int) player->getSortColumn(), column) << "row " << i;
            }
        }
    }
}

TEST_F (PlayerSort, ReversingIsStableForEqualValues)
{
    addAbsent (6);
    const float bpms[] = { 120.0f, 90.0f, 120.0f, 90.0f, 100.0f, 120.0f };

    for (int i = 0; i < 6; ++i)
        at (i)->bpm = bpms[i];

    player->sortBy (SortColumn::bpm, true);
    // The 90s are tracks 1 and 3, then comes 4 with 100, then the 120s 0, 2 and 5. Turning that
    // list round would give 5, 2, 0, 4, 3, 1, but the descending sort has to keep 0, 2, 5 and 1, 3
    // as they were.
    EXPECT_EQ (order(), (std::vector<int> { 1, 3, 4, 0, 2, 5 }));
    player->sortBy (SortColumn::bpm, false);
    EXPECT_EQ (order(), (std::vector<int> { 0, 2, 5, 4, 1, 3 }));
    player->sortBy (SortColumn::bpm, true);
    EXPECT_EQ (order(), (std::vector<int> { 1, 3, 4, 0, 2, 5 }));

    // Equal titles under the title sort keep whatever order they had.
    for (int i = 0; i < 6; ++i)
        at (i)->title = i % 2 == 0 ? "Same" : "same";

    // The titles differ only in case, so all are equal and the order left by the tempo sort must
    // stay. Falling back on the ids would give 0 to 5 instead.
    player->sortBy (SortColumn::title, false);
    EXPECT_EQ (order(), (std::vector<int> { 1, 3, 4, 0, 2, 5 }));
}

TEST_F (PlayerSort, ANewValueClearsTheKnownSortOnlyWhenItBreaksIt)
{
    addAbsent (4);

    // The row is counted after the sort. Ascending, row 1 is "c" between "a" and "e": "d" still
    // fits there and "f" does not. Descending, row 1 is "e" between "g" and "c", so "f" fits and
    // "b" does not. The first and last rows have one neighbour and are free on the other side.
    const struct
    {
        const char* name;
        int column;
        bool ascending;
        int row;
        juce::String title;
        float bpm;
        bool kept;
    } cases[] = {
        { "a title that stays in place", 2, true, 1, "d", 0.0f, true },
        { "a title past its successor", 2, true, 1, "f", 0.0f, false },
        { "a title before its predecessor", 2, true, 2, "B", 0.0f, false },
        { "a title equal to its neighbour", 2, true, 1, "A", 0.0f, true },
        { "the first row lower still", 2, true, 0, "0", 0.0f, true },
        { "the last row past the end", 2, true, 3, "zz", 0.0f, true },
        { "the first row past its successor", 2, true, 0, "d", 0.0f, false },
        { "descending, in place", 2, false, 1, "f", 0.0f, true },
        { "descending, out of place", 2, false, 1, "b", 0.0f, false },
        { "another column changing", 2, true, 1, "c", 300.0f, true },
        { "the sorted column's value breaking it", 4, true, 0, "", 500.0f, false },
        { "the sorted column's value staying in place", 4, true, 3, "", 500.0f, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const char* titles[] = { "a", "c", "e", "g" };

        for (int i = 0; i < 4; ++i)
        {
            at (i)->title = titles[i];
            at (i)->bpm = 100.0f + 10.0f * (float) i;
        }

        // The case before may have left another order or no known sort, so the start is made the
        // same for each.
        player->sortBy (SortColumn::number, true);
        player->sortBy ((SortColumn) c.column, c.ascending);
        ASSERT_EQ ((int) player->getSortColumn(), c.column);

        auto t = at (c.row);

        // An empty title or a tempo of 0 in the table means that this field is left alone.
        if (c.title.isNotEmpty())
            t->title = c.title;

        if (c.bpm > 0.0f)
            t->bpm = c.bpm;

        changes = 0;
        player->onTrackChanged (t);
        // Column 0 stands for no known sort. The rows are not moved to repair the order, and the
        // listener is told once either way.
        EXPECT_EQ ((int) player->getSortColumn(), c.kept ? c.column : 0);
        EXPECT_EQ (changes, 1);
    }
}

//==============================================================================
TEST_F (PlayerRemove, RowsGoAndPlaybackMovesOnToTheNextSurvivor)
{
    const auto files = musicFiles (5, 2.0);

    // A range leaves out its end, so { 1, 3 } is rows 1 and 2. With row 1 current, both go and
    // playback moves to track 3. When no track is left below the removed one, nothing is current
    // afterwards: it does not wrap to the top. Parts of a range outside the list are ignored, so {
    // -3, 1 } removes row 0 only.
    const struct
    {
        const char* name;
        int current;
        bool playing;
        std::vector<juce::Range<int>> rows;
        std::vector<int> left;
        int now; // the id of the current track afterwards; -1 for none
        bool newLoad;
    } cases[] = {
        { "the playing track and the next", 1, true, { { 1, 3 } }, { 0, 3, 4 }, 3, true },
        { "the paused track", 1, false, { { 1, 2 } }, { 0, 2, 3, 4 }, 2, true },
        { "the last rows with the playing track", 3, true, { { 3, 5 } }, { 0, 1, 2 }, -1, false },
        { "the playing track and one before it", 3, true, { { 0, 1 }, { 3, 4 } }, { 1, 2, 4 }, 4, true },
        { "rows before the current one", 3, true, { { 0, 2 } }, { 2, 3, 4 }, 3, false },
        { "rows after the current one", 1, true, { { 2, 3 }, { 4, 5 } }, { 0, 1, 3 }, 1, false },
        { "rows past the end", 2, true, { { 5, 10 } }, { 0, 1, 2, 3, 4 }, 2, false },
        { "rows running past the end", 2, true, { { 4, 10 } }, { 0, 1, 2, 3 }, 2, false },
        { "negative rows", 2, true, { { -3, 1 } }, { 1, 2, 3, 4 }, 2, false },
        { "no rows", 2, true, {}, { 0, 1, 2, 3, 4 }, 2, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePlayer();
        add (files);
        player->playIndex (c.current);
        ASSERT_TRUE (settle());

        // Pausing keeps the track loaded. Its successor must then be loaded in its place but stay
        // silent, which the isActive check at the end of the loop looks at.
        if (! c.playing)
            player->playPause();

        ASSERT_EQ (engine().isActive(), c.playing);

        juce::SparseSet<int> rows;

        for (auto& r : c.rows)
            rows.addRange (r);

        const auto token = player->getLoadToken();
        const auto requests = engine().getLatestToken();
        changes = 0;
        player->removeRows (rows);

        EXPECT_EQ (order(), c.left);
        EXPECT_GE (changes, 1);
        EXPECT_TRUE (player->isPlaylistDirty());

        if (c.now < 0)
        {
            EXPECT_EQ (player->getCurrentIndex(), -1);
            EXPECT_EQ (player->currentTrack(), nullptr);
            // The player sends the unload, which is a new request to the engine although no track
            // follows. Its length of 0 shows that the old track is really gone.
            EXPECT_EQ (engine().getLatestToken(), requests + 1) << "the engine unloads";
            EXPECT_TRUE (promote (engine().getLatestToken()));
            EXPECT_EQ (engine().getLengthSeconds(), 0.0);
            EXPECT_FALSE (engine().isActive());
            continue;
        }

        ASSERT_NE (player->currentTrack(), nullptr);
        EXPECT_EQ (player->currentTrack()->id, c.now);
        // If the current track survived, it has to go on undisturbed under its old token, even
        // when its row number changed.
        EXPECT_EQ (player->getLoadToken() != token, c.newLoad);
        ASSERT_TRUE (settle());
        EXPECT_EQ (engine().isActive(), c.playing);
        EXPECT_EQ (engine().getCurrentToken(), player->getLoadToken());
    }
}

TEST_F (PlayerRemove, TheShuffleBagAndTheHistoryLoseTheRemovedTracks)
{
    addAbsent (8);
    player->toggleShuffle();

    // The first skip has no current track to leave, so it adds nothing to the history. After four
    // skips 3 tracks are in the history, 1 is current and 4 are in the bag. No messages are
    // pumped, so the failed loads of these absent files are not reported and cannot cause moves of
    // their own.
    for (int k = 0; k < 4; ++k)
        player->next();

    ASSERT_EQ (player->getHistory().size(), 3u);
    ASSERT_EQ (player->getShuffleBag().size(), 4u);

    // Two rows from the history, one from the bag, not the current one.
    const auto history = idsOf (player->getHistory());
    const auto bag = idsOf (player->getShuffleBag());
    // The first and last of the history and the second in the bag, so that gaps arise at the ends
    // of one list and inside the other.
    const std::set<int> gone { history[0], history[2], bag[1] };
    juce::SparseSet<int> rows;

    for (int i = 0; i < 8; ++i)
        if (gone.count ((int) at (i)->id) > 0)
            rows.addRange ({ i, i + 1 });

    const auto current = player->currentTrack();
    const auto token = player->getLoadToken();
    player->removeRows (rows);

    auto without = [&gone] (std::vector<int> ids) {
        // Takes the ids out without changing the order of the rest, since what is left must also
        // keep its order of play.
        ids.erase (std::remove_if (ids.begin(), ids.end(), [&gone] (int id) { return gone.count (id) > 0; }), ids.end());
        return ids;
    };

    EXPECT_EQ (idsOf (player->getHistory()), without (history));
    EXPECT_EQ (idsOf (player->getShuffleBag()), without (bag));
    EXPECT_EQ (player->getPlaylist().size(), 5u);
    EXPECT_EQ (player->currentTrack(), current);
    EXPECT_EQ (player->getLoadToken(), token);

    // Back in shuffle goes to the one survivor of the history.
    player->previous();
    // The history was three tracks long and the two around this one are gone, so a single step
    // back reaches it and leaves the history empty.
    EXPECT_EQ (player->currentTrack()->id, history[1]);
    EXPECT_TRUE (player->getHistory().empty());
}

//==============================================================================
TEST_F (PlayerRemove, ClearEmptiesEverythingAndUnloads)
{
    add (musicFiles (3, 2.0));
    player->toggleShuffle();
    player->next();
    ASSERT_TRUE (settle());
    player->next();
    ASSERT_TRUE (settle());
    ASSERT_TRUE (engine().isPlaying());
    player->sortBy (SortColumn::title, true);

    changes = 0;
    player->clear();

    EXPECT_TRUE (player->getPlaylist().empty());
    EXPECT_TRUE (player->getShuffleBag().empty());
    EXPECT_TRUE (player->getHistory().empty());
    EXPECT_EQ (player->getCurrentIndex(), -1);
    EXPECT_EQ (player->currentTrack(), nullptr);
    EXPECT_TRUE (player->isStateDirty());
    EXPECT_TRUE (player->isPlaylistDirty());
    EXPECT_EQ (changes, 1);
    // The unload has its own token in the engine, while the player's load token stays at the last
    // track it asked for, so the two differ by 1.
    EXPECT_EQ (engine().getLatestToken(), player->getLoadToken() + 1) << "the engine unloads";
    EXPECT_TRUE (promote (engine().getLatestToken()));
    EXPECT_EQ (engine().getLengthSeconds(), 0.0);
    EXPECT_FALSE (engine().isActive());
    EXPECT_EQ (player->length(), 0.0);
    // With no tracks these calls must do nothing: there is no row to go to and nothing to start.
    player->next();
    player->previous();
    player->playPause();
    EXPECT_EQ (player->getCurrentIndex(), -1);

    // The ids go on counting, so the "#" order stays the order of adding.
    add ({ music ("later.wav", 1.0) });
    // The three cleared tracks had the ids 0, 1 and 2, so the next one gets 3 although it is the
    // first row.
    EXPECT_EQ (at (0)->id, 3);
}
