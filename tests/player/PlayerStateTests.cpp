/*
 * Saves a player's state through one Player object and reads it back through another, over a
 * temporary data folder that stands for the user's. The playlist goes into a text file of paths,
 * and the current track, position, volume and modes go into a JUCE settings file in the same
 * folder. A test opens the settings, makes a player and calls restoreState before it changes
 * anything, then saves by saveState or the player's timer. Load results and timer ticks arrive as
 * messages, so the tests pump them before they look. The last tests make a save fail, or kill it
 * part way, and check which playlist is left on disk.
 */
#include "engine/EngineTestSupport.h"
#include "player/Player.h"
#include "player/PlaylistFile.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ovrintest;
using namespace ovrinplayer;

namespace
{
/** A data folder and a settings file in a fresh folder, and real players over them. */
struct PlayerState : public ::testing::Test
{
    // JUCE delivers timer ticks and posted results on its message thread. This body runs before
    // the test body, so the thread is settled before the first player is made.
    PlayerState() { ensureMessageThread(); }

    // Each call gives a new object that reads the file as it is on disk now, so a fresh one shows
    // what was really saved. A PropertiesFile also saves pending changes when it is destroyed. The
    // player's timer saves into the settings given to restoreState, so they have to outlive the
    // player: the tests declare them first.
    std::unique_ptr<juce::PropertiesFile> openSettings() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Ovrin Music Player";
        options.filenameSuffix = ".settings";
        return std::make_unique<juce::PropertiesFile> (settingsFile, options);
    }

    // Players made here share nothing but the folder, so a restart is acted out by letting one go
    // out of scope and making another.
    std::unique_ptr<Player> makePlayer() const { return std::make_unique<Player> (dataFolder, false); }

    /** A 20 s stereo WAV file, long enough to be cued well into it. */
    juce::File music (const juce::String& name) const
    {
        // Built once for all tests: 8000 frames a second for 20 s are 160000 frames. A second call
        // with the same name writes the same bytes and gives the same path, which lets a test call
        // music() again just to learn the path.
        static const auto bytes = pcmWave (2, 8000, 8000 * 20);
        return temp.write ("music/" + name, bytes);
    }

    // Keeps the playlist's order, so comparing two results checks the order of the tracks as well
    // as which ones are there.
    static juce::StringArray pathsOf (const Player& player)
    {
        juce::StringArray paths;

        for (const auto& t : player.getPlaylist())
            paths.add (t->file.getFullPathName());

        return paths;
    }

    static juce::StringArray pathsOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;

        for (const auto& f : files)
            paths.add (f.getFullPathName());

        return paths;
    }

    /** The engine holds the current load request. */
    static bool loaded (const Player& player)
    {
        // A matching token alone is not enough, since the engine also takes over the token of a
        // file that failed to open, with a length of 0. Both together mean that the newest request
        // was opened and can be seeked in.
        return player.getEngine().getCurrentToken() == player.getLoadToken() && player.getEngine().getLengthSeconds() > 0.0;
    }

    // Members are initialised in the order of their declaration, and each path below is built from
    // one above it, so the temporary folder must stay first. It is then also the last to be
    // destroyed.
    TempFolder temp;
    juce::File dataFolder = temp.file ("config/Ovrin Music Player");
    juce::File settingsFile = dataFolder.getChildFile ("Ovrin Music Player.settings");
    juce::File playlistFile = dataFolder.getChildFile ("playlist.txt");
};

} // namespace

TEST_F (PlayerState, SurvivesARestartCuedWhereItWas)
{
    // The names are out of alphabetical order, to show a restore that sorts, and the last file
    // does not exist: a path must survive a restart even while its file is away, such as on an
    // unplugged disk.
    const juce::StringArray paths { music ("c.wav").getFullPathName(),
                                    music ("a.wav").getFullPathName(),
                                    music ("b.wav").getFullPathName(),
                                    temp.file ("gone/missing.flac").getFullPathName() };

    {
        // The inner scope ends the first player and its settings before the second pair reads the
        // files, as the end of a program would.
        auto settings = openSettings();
        auto player = makePlayer();
        player->restoreState (*settings);

        bool play = false;
        juce::Array<juce::File> files;

        for (const auto& p : paths)
            files.add (juce::File (p));

        player->addTracks (files, play, false); // kept in the given order, not sorted
        // Row 2 is b.wav, chosen without playing. The seek has to wait until the engine holds the
        // track, and its effect is awaited too, because the position saved further down is the one
        // the player reports.
        player->selectTrack (2, false, 0.0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return loaded (*player); }, 5000));
        player->getEngine().seek (12.5);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return std::abs (player->position() - 12.5) < 0.01; }, 5000));

        // Each value moves away from its default, which is shuffle, repeat and even off and a
        // volume of 0.8, so a value that was not restored would show.
        player->toggleShuffle();
        player->cycleRepeat();
        player->toggleEven();
        player->getEngine().setVolume (0.3f);
        player->markChanged();

        player->saveState (*settings);
        ASSERT_TRUE (settings->saveIfNeeded());
        EXPECT_FALSE (player->isPlaylistDirty());
    }

    // One path a line in playlist order, with no line break after the last.
    EXPECT_EQ (playlistFile.loadFileAsString(), paths.joinIntoString ("\n"));

    auto settings = openSettings();
    auto player = makePlayer();
    player->restoreState (*settings);

    EXPECT_EQ (pathsOf (*player), paths);
    ASSERT_EQ (player->getCurrentIndex(), 2);
    EXPECT_TRUE (player->isShuffle());
    EXPECT_EQ (player->getRepeat(), RepeatMode::all);
    EXPECT_TRUE (player->isEven());
    EXPECT_FLOAT_EQ (player->getEngine().getVolume(), 0.3f);

    // The shuffle bag holds every other track, the current one not.
    EXPECT_EQ (player->getShuffleBag().size(), 3u);

    for (const auto& t : player->getShuffleBag())
        EXPECT_NE (t, player->currentTrack());

    // Cued at the saved place, not playing.
    EXPECT_NEAR (player->position(), 12.5, 0.01);
    // The position is checked on both sides of this wait. Before it the engine may hold no track
    // yet and the player must already show the saved 12.5 s; after it the loaded track has to
    // stand at the same place.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return loaded (*player); }, 5000));
    EXPECT_NEAR (player->position(), 12.5, 0.01);
    EXPECT_FALSE (player->getEngine().isActive());
    EXPECT_FALSE (player->getEngine().isPlaying());

    // A restored playlist numbers its tracks afresh from 0 in file order, whatever ids they had
    // before.
    for (size_t i = 0; i < player->getPlaylist().size(); ++i)
        EXPECT_EQ (player->getPlaylist()[i]->id, (juce::int64) i);
}

TEST_F (PlayerState, RestoreClampsAndFallsBack)
{
    const auto a = music ("a.wav").getFullPathName();
    const auto b = music ("b.wav").getFullPathName();

    // The keys are text, as a damaged or hand-edited settings file could hold them. Numbers out of
    // range go to the nearest limit: repeat 9 becomes 2, -3 becomes 0 and volume 3.5 becomes 1.
    // NaN compares false with both limits, so it needs a fallback of its own: 0 for the position,
    // 0.8 for the volume. A current of -1 means that no track is selected, and a saved position
    // then counts for nothing.
    const struct
    {
        const char* name;
        juce::String playlist;
        juce::StringPairArray keys; // absent keys keep their defaults
        juce::StringArray expectedPaths;
        int current;
        double position;
        int repeat;
        float volume;
        bool shuffle, even;
    } cases[] = {
        { "defaults, no playlist file", {}, {}, {}, -1, 0.0, 0, 0.8f, false, false },
        { "repeat 9 is repeat one", a, [] { juce::StringPairArray k; k.set ("repeat", "9"); return k; }(), { a }, -1, 0.0, 2, 0.8f, false, false },
        { "repeat -3 is off", a, [] { juce::StringPairArray k; k.set ("repeat", "-3"); return k; }(), { a }, -1, 0.0, 0, 0.8f, false, false },
        { "negative position cues at 0", a + "\n" + b, [&] { juce::StringPairArray k; k.set ("current", b); k.set ("position", "-5"); return k; }(), { a, b }, 1, 0.0, 0, 0.8f, false, false },
        { "NaN position cues at 0", a, [&] { juce::StringPairArray k; k.set ("current", a); k.set ("position", "nan"); return k; }(), { a }, 0, 0.0, 0, 0.8f, false, false },
        { "infinite position cues at 0", a, [&] { juce::StringPairArray k; k.set ("current", a); k.set ("position", "inf"); return k; }(), { a }, 0, 0.0, 0, 0.8f, false, false },
        { "a good position", a, [&] { juce::StringPairArray k; k.set ("current", a); k.set ("position", "7.25"); return k; }(), { a }, 0, 7.25, 0, 0.8f, false, false },
        { "NaN volume is 0.8", a, [] { juce::StringPairArray k; k.set ("volume", "nan"); return k; }(), { a }, -1, 0.0, 0, 0.8f, false, false },
        { "volume above 1 is 1", a, [] { juce::StringPairArray k; k.set ("volume", "3.5"); return k; }(), { a }, -1, 0.0, 0, 1.0f, false, false },
        { "a volume too large for a float is still 1", a, [] { juce::StringPairArray k; k.set ("volume", "1e300"); return k; }(), { a }, -1, 0.0, 0, 1.0f, false, false },
        { "negative volume is 0", a, [] { juce::StringPairArray k; k.set ("volume", "-0.5"); return k; }(), { a }, -1, 0.0, 0, 0.0f, false, false },
        { "CR LF and blank lines", "\r\n" + a + "\r\n\r\n   \r\n" + b + "\r\n", {}, { a, b }, -1, 0.0, 0, 0.8f, false, false },
        { "relative and leading-space lines dropped", "music/a.wav\n " + a + "\n" + b, {}, { b }, -1, 0.0, 0, 0.8f, false, false },
        { "the same path twice is one track", a + "\n" + b + "\n" + a, [&] { juce::StringPairArray k; k.set ("current", a); return k; }(), { a, b }, 0, 0.0, 0, 0.8f, false, false },
        { "current not in the playlist", a, [&] { juce::StringPairArray k; k.set ("current", b); k.set ("position", "3"); return k; }(), { a }, -1, 0.0, 0, 0.8f, false, false },
        { "current not absolute", a, [] { juce::StringPairArray k; k.set ("current", "music/a.wav"); return k; }(), { a }, -1, 0.0, 0, 0.8f, false, false },
        { "current differs in letter case", a, [&] { juce::StringPairArray k; k.set ("current", a.toUpperCase()); return k; }(), { a }, -1, 0.0, 0, 0.8f, false, false },
        { "shuffle and even", a + "\n" + b, [] { juce::StringPairArray k; k.set ("shuffle", "1"); k.set ("even", "1"); return k; }(), { a, b }, -1, 0.0, 0, 0.8f, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The settings of the case before may have been written when they were destroyed, so
        // without this its keys would leak into the next case.
        settingsFile.deleteFile();
        playlistFile.deleteFile();

        if (c.playlist.isNotEmpty())
        {
            // The null line ending leaves the text's own line breaks alone, so the CR LF case
            // reaches the disk as written. create() also makes the missing parent folders.
            ASSERT_TRUE (playlistFile.create() && playlistFile.replaceWithText (c.playlist, false, false, nullptr));
        }

        auto settings = openSettings();

        for (const auto& key : c.keys.getAllKeys())
            settings->setValue (key, c.keys[key]);

        auto player = makePlayer();
        player->restoreState (*settings);

        EXPECT_EQ (pathsOf (*player), c.expectedPaths);
        EXPECT_EQ (player->getCurrentIndex(), c.current);
        EXPECT_EQ ((int) player->getRepeat(), c.repeat);
        EXPECT_FLOAT_EQ (player->getEngine().getVolume(), c.volume);
        EXPECT_EQ (player->isShuffle(), c.shuffle);
        EXPECT_EQ (player->isEven(), c.even);
        // Correcting bad values while restoring does not count as a change, so it does not cause a
        // save by itself.
        EXPECT_FALSE (player->isStateDirty());
        EXPECT_FALSE (player->isPlaylistDirty());

        if (c.current >= 0)
        {
            EXPECT_DOUBLE_EQ (player->position(), c.position);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return loaded (*player); }, 5000));
            EXPECT_NEAR (player->position(), c.position, 0.001);
            EXPECT_FALSE (player->getEngine().isActive());
        }
        else
        {
            // Token 0 means that no load was ever asked for: without a current track nothing is
            // opened.
            EXPECT_EQ (player->getLoadToken(), 0u);
        }
    }
}

TEST_F (PlayerState, EmptyPlaylistIsAZeroByteFile)
{
    auto settings = openSettings();
    auto player = makePlayer();
    player->restoreState (*settings);

    player->addFiles ({ music ("a.wav").getFullPathName() }, false);
    player->saveState (*settings);
    // The file holds a single path and no line break, so its size is that of the path in UTF-8.
    ASSERT_EQ (playlistFile.getSize(), (juce::int64) music ("a.wav").getFullPathName().getNumBytesAsUTF8());

    player->clear();
    EXPECT_TRUE (player->isPlaylistDirty());
    player->saveState (*settings);
    EXPECT_FALSE (player->isPlaylistDirty());
    // An emptied playlist overwrites the old file rather than leaving it or deleting it, or the
    // old tracks would come back at the next start. The current key is likewise written as empty
    // text, which the default "unset" tells apart from a missing key.
    EXPECT_TRUE (playlistFile.existsAsFile());
    EXPECT_EQ (playlistFile.getSize(), 0);
    EXPECT_EQ (settings->getValue ("current", "unset"), "");
}

TEST_F (PlayerState, NoSaveAfterARestoreUntilSomethingChanges)
{
    const auto a = music ("a.wav").getFullPathName();
    const auto b = music ("b.wav").getFullPathName();
    ASSERT_TRUE (playlistFile.create() && playlistFile.replaceWithText (a + "\n" + b, false, false, "\n"));

    {
        auto settings = openSettings();
        settings->setValue ("current", b);
        settings->setValue ("position", 4.0);
        settings->setValue ("repeat", 1);
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    auto settings = openSettings();
    auto player = makePlayer();
    auto now = juce::Time::getMillisecondCounter();
    // The player reads the time from this variable, so the test steps over the save delay at once.
    // Ticks of the running timer during the pumping see a clock that stands still.
    player->setClock ([&now] { return now; });
    int saves = 0;
    player->onSaveSettings = [&saves] (juce::PropertiesFile&) { ++saves; };
    player->restoreState (*settings);

    // The cued track's load result arrives and the timer runs well past its 3 s delay.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return loaded (*player); }, 5000));
    now += 3600;
    player->timerCallback();
    EXPECT_EQ (saves, 0);

    // A change is saved by the timer once 3 s have passed; the playlist file is not rewritten for it.
    ASSERT_TRUE (playlistFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    // The time was set back an hour so that a rewrite would show even where file times are coarse.
    // It is read back, not computed, because the file system may round it.
    const auto playlistTime = playlistFile.getLastModificationTime();
    player->cycleRepeat();
    // The delay must be exceeded, not just reached: at exactly 3000 ms nothing is saved yet, at
    // 3001 ms it is.
    now += 3000;
    player->timerCallback();
    EXPECT_EQ (saves, 0);
    now += 1;
    player->timerCallback();
    EXPECT_EQ (saves, 1);
    EXPECT_FALSE (player->isStateDirty());
    EXPECT_EQ (playlistFile.getLastModificationTime(), playlistTime);
    EXPECT_EQ (openSettings()->getIntValue ("repeat"), 2);
    EXPECT_EQ (openSettings()->getValue ("current"), b);
}

TEST_F (PlayerState, AFailedSaveKeepsTheOldFileAndTriesAgain)
{
    auto settings = openSettings();
    auto player = makePlayer();
    player->restoreState (*settings);

    player->addFiles ({ music ("a.wav").getFullPathName() }, false);
    player->saveState (*settings);
    const auto oldBytes = readBytes (playlistFile);
    ASSERT_FALSE (oldBytes.empty());

    juce::StringArray more;

    // These files need not exist, they only make the playlist long. Each line ends in at least
    // "music/more/0.flac", 17 bytes, so 3000 of them take more than 51000 bytes, well over the
    // largest write limit below.
    for (int i = 0; i < 3000; ++i)
        more.add (temp.file ("music/more/" + juce::String (i) + ".flac").getFullPathName());

    player->addFiles (more, false);
    ASSERT_TRUE (player->isPlaylistDirty());

    // The child is a copy of this thread alone: it forks while the analysis worker waits for
    // work, so that no lock the worker (or the allocator under it) holds is copied held.
    const auto idlePasses = player->getAnalysisWorker().getIdlePasses();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player->getAnalysisWorker().getIdlePasses() > idlePasses; }, 60000));

    // A full disk, by the write limit of a child process: the old file stays and the playlist
    // stays due. (The keys the child writes are those already set, so that it sends no messages
    // through the queue it shares with this process.)
    for (const auto limit : { 0, 100, 20000 })
    {
        SCOPED_TRACE (limit);
        const auto code = runInChild ([&] {
            // Going over the file size limit raises a signal that ends the process by default.
            // Ignored, it lets the write return an error instead, which is what the save has to
            // handle.
            std::signal (SIGXFSZ, SIG_IGN);
            const rlimit l { (rlim_t) limit, (rlim_t) limit };
            setrlimit (RLIMIT_FSIZE, &l);
            player->saveState (*settings);
            // The child's memory is a copy, so only its exit code comes back. The parent's
            // playlist stays due throughout, which is why the save after the loop still has all
            // 3001 paths to write.
            return player->isPlaylistDirty() ? 0 : 1;
        });
        EXPECT_EQ (code, 0);
        EXPECT_EQ (readBytes (playlistFile), oldBytes);
    }

    player->saveState (*settings);
    EXPECT_FALSE (player->isPlaylistDirty());
    EXPECT_EQ (PlaylistFile::read (playlistFile).size(), 3001);
}

TEST_F (PlayerState, ADataFolderThatCannotBeMadeKeepsThePlaylistDue)
{
    // A regular file stands where the data folder's parent should be.
    const auto blocker = temp.file ("blocked");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto folder = blocker.getChildFile ("Ovrin Music Player");

    // The settings file lies in the usual folder, which can be written, so only the playlist half
    // of the save fails and the repeat key is still set.
    auto settings = openSettings();
    Player player (folder, false);
    player.restoreState (*settings);
    player.addFiles ({ music ("a.wav").getFullPathName(), music ("b.wav").getFullPathName() }, false);
    player.cycleRepeat();

    player.saveState (*settings);
    EXPECT_TRUE (player.isPlaylistDirty());
    EXPECT_EQ (settings->getIntValue ("repeat"), 1);
    EXPECT_FALSE (folder.exists());

    // The timer's save meets the same fault and leaves the playlist due.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! player.isStateDirty(); }, 6000));
    EXPECT_TRUE (player.isPlaylistDirty());

    // Once the fault is gone the next save writes it.
    ASSERT_TRUE (blocker.deleteFile());
    // The folder and its parent do not exist at this point, so the save has to make both. The
    // other state is no longer dirty, so the playlist's own flag must be enough to get it written.
    player.saveState (*settings);
    EXPECT_FALSE (player.isPlaylistDirty());
    EXPECT_EQ (PlaylistFile::read (folder.getChildFile ("playlist.txt")).size(), 2);
}

TEST_F (PlayerState, AKilledSaveLeavesAPlaylistThatRestoresWhole)
{
    juce::Array<juce::File> files;

    // 20000 lines make a save long enough to be hit by a kill, and the characters outside ASCII
    // take several bytes each, so a cut could also fall inside one.
    for (int i = 0; i < 20000; ++i)
        files.add (juce::File ("/music/Disc " + juce::String (i / 15) + "/" + juce::String (i) + juce::String (juce::CharPointer_UTF8 (" – Ünïcødé ♪.flac"))));

    auto settings = openSettings();
    auto saver = makePlayer();
    saver->restoreState (*settings);
    bool play = false;
    saver->addTracks (files, play, false);
    saver->saveState (*settings);

    const auto ascending = pathsOf (*saver);
    auto descending = ascending;
    std::reverse (descending.begin(), descending.end());

    // One save of a changed playlist as the child makes them, timed so that the kills land in the
    // child's first few saves.
    const auto start = juce::Time::getHighResolutionTicks();
    saver->sortBy (SortColumn::number, false);
    saver->saveState (*settings);
    saver->sortBy (SortColumn::number, true);
    saver->saveState (*settings);
    // Two sorts and two saves were timed, so half of the time, in microseconds, is one of each: 40
    // ms in all gives 20000. The second sort is ascending, so the rounds start from that order.
    const auto saveUs = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 0.5e6;
    ASSERT_EQ (PlaylistFile::read (playlistFile).size(), files.size());

    std::mt19937 random (7);
    // The extra 5000 µs leave room for the child to get going. With 20000 µs a save, the kills
    // fall between 0 and 85000 µs. The fixed seed gives the same random sequence on each run.
    std::uniform_int_distribution<int> delayUs (0, (int) (4 * saveUs) + 5000);
    int seenAscending = 0, seenDescending = 0;

    for (int round = 0; round < 60; ++round)
    {
        // Sorting touches neither the engine nor the worker, whose threads stayed behind.
        killChildAfter (delayUs (random), [&] {
            for (int i = 0;; ++i)
            {
                // Round 0 of the loop sorts descending and the next ascending, so each save
                // replaces the file with the other order and a mixture could not pass for either.
                saver->sortBy (SortColumn::number, i % 2 != 0);
                saver->saveState (*settings);
            }
        });
        // A fatal failure inside a helper only leaves the helper, so the test has to look for it
        // and stop itself.
        ASSERT_FALSE (HasFatalFailure());

        const auto paths = pathsOf (PlaylistFile::read (playlistFile));
        const bool isAscending = paths == ascending, isDescending = paths == descending;
        ASSERT_TRUE (isAscending || isDescending) << "round " << round << ": " << paths.size() << " lines";
        seenAscending += (int) isAscending;
        seenDescending += (int) isDescending;
    }

    // If one order had not turned up, the kills might all have come before the first save was done
    // and the rounds would prove nothing.
    EXPECT_GT (seenAscending, 0);
    EXPECT_GT (seenDescending, 0);

    // A leftover temporary file does not disturb the next start.
    auto check = openSettings();
    auto player = makePlayer();
    player->restoreState (*check);
    const auto restored = pathsOf (*player);
    EXPECT_TRUE (restored == ascending || restored == descending);
}
