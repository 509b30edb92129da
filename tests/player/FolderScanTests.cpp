/*
 * Drives a player that scans folders away from the message thread, and checks what reaches its
 * playlist and whether playback starts. Tests create files below a temporary folder, pass paths to
 * addFiles or scanFolders, and pump the message loop until no scan is pending, because a scan's
 * result is delivered through that loop. Files named directly are in the playlist when addFiles
 * returns; the contents of folders follow later. Load tokens show whether a track was started: 0
 * means none was. The tests of huge scans also read a shared step counter, which tells how far a
 * walk got.
 */
#include "engine/EngineTestSupport.h"
#include "player/FileOrdering.h"
#include "player/Player.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ovrintest;
using namespace ovrinplayer;

namespace
{
/** A real player with its device disabled, over a fresh folder of music. */
struct FolderScan : public ::testing::Test
{
    std::unique_ptr<Player> makePlayer() const
    {
        // The fixture's member initialiser calls makePlayer before any test body runs, so the
        // message thread has to be set up here, ahead of the player.
        ensureMessageThread();
        return std::make_unique<Player> (temp.file ("data"), false);
    }

    /** An empty file: accepted by its name, never played. */
    juce::File touch (const juce::String& relativePath) const
    {
        const auto f = music.getChildFile (relativePath);
        // Creating a file also creates the parent folders it needs, so tests can name nested paths
        // without preparing them.
        EXPECT_TRUE (f.create());
        return f;
    }

    /** A short WAV file that loads. */
    juce::File wav (const juce::String& relativePath) const
    {
        // Static, so the wave data is built once and every later call writes the same bytes.
        static const auto bytes = pcmWave (2, 8000, 8000);
        const auto f = music.getChildFile (relativePath);
        // Unlike touch, this writes data and needs the folder to exist first. Creating a folder
        // that is already there succeeds, so several files can share one.
        EXPECT_TRUE (f.getParentDirectory().createDirectory() && f.replaceWithData (bytes.data(), bytes.size()));
        return f;
    }

    juce::StringArray playlistPaths() const
    {
        // Paths are given relative to the music folder, so expectations do not depend on where the
        // temporary folder lies.
        juce::StringArray paths;

        for (const auto& t : player->getPlaylist())
            paths.add (t->file.getRelativePathFrom (music));

        return paths;
    }

    // A scan stays pending until its result has been handled on the message loop, even if the scan
    // was cancelled or found nothing. Tests therefore have to pump messages while waiting for
    // this; a plain sleep would never see it change.
    bool scansDone() const { return player->getPendingScans() == 0; }

    /** Many empty audio files in a few hundred folders, made with plain system calls for speed. */
    juce::File bigTree (int folders, int filesPerFolder) const
    {
        const auto root = temp.file ("big");

        for (int d = 0; d < folders; ++d)
        {
            // The remainder spreads the albums over 20 artists. With 400 folders, Artist 0 holds
            // Album 0, 20, 40 and so on up to 380, which is why Album 20 follows Album 0 in the
            // sorted playlist.
            const auto folder = root.getChildFile ("Artist " + juce::String (d % 20)).getChildFile ("Album " + juce::String (d));
            EXPECT_TRUE (folder.createDirectory());
            const auto base = folder.getFullPathName() + "/";

            for (int i = 0; i < filesPerFolder; ++i)
            {
                const auto path = base + juce::String (i) + " Track.flac";
                const auto fd = ::open (path.toRawUTF8(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                EXPECT_GE (fd, 0);
                ::close (fd);
            }
        }

        return root;
    }

    // The order of these three members matters. They are initialised from top to bottom, and both
    // the music folder and the player's data folder are taken from temp. They are destroyed in
    // reverse, so the player is gone before the folder it uses.
    TempFolder temp;
    juce::File music = temp.file ("music");
    std::unique_ptr<Player> player = makePlayer();
};

/** Counts its ticks, to show that the message loop keeps running. */
struct TickCounter : public juce::Timer
{
    // Timer callbacks run on the message thread, which the tests pump themselves, so the counter
    // needs no lock.
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};
} // namespace

TEST_F (FolderScan, FoldersKeepTheirGivenOrderEachInNaturalOrder)
{
    // "Sub2" against "sub" shows that case is ignored within a folder, and the picture and the
    // text file in A must not appear in the result.
    for (auto name : { "B/10.flac", "B/2.flac", "B/1.flac", "B/sub/a.mp3", "B/Sub2/b.ogg", "A/x.wav", "A/cover.jpg", "A/notes.txt" })
        touch (name);

    player->addFiles ({ music.getChildFile ("B").getFullPathName(), music.getChildFile ("A").getFullPathName() }, false);
    // Both folders of one call share a single scan, which is how B stays ahead of A in the result.
    EXPECT_EQ (player->getPendingScans(), 1);
    EXPECT_TRUE (player->getPlaylist().empty()); // nothing is walked on the message thread
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));

    EXPECT_EQ (playlistPaths().joinIntoString (" "), "B/1.flac B/2.flac B/10.flac B/sub/a.mp3 B/Sub2/b.ogg A/x.wav");
    // Without the play flag the files are only appended: no track becomes current and no load is
    // requested. The playlist still counts as changed and in need of saving.
    EXPECT_EQ (player->getCurrentIndex(), -1);
    EXPECT_EQ (player->getLoadToken(), 0u);
    EXPECT_TRUE (player->isPlaylistDirty());
}

TEST_F (FolderScan, OrdersLikeTheNaturalPathOrderAcrossManyFolders)
{
    // Names that differ in more than case, so that the order of every pair is defined.
    juce::Random random (42);
    // The parts mix accents, case, numbers with and without leading zeros, and spaces, since those
    // are the places where a scan's own sorting could drift away from filePathLess.
    const char* const parts[] = { "Été", "ete2", "Zed", "alpha", "Alpha 10", "alpha 9", "Ångström", "b", "B side 1", "b side 02", "ß", "x y" };
    juce::Array<juce::File> made;

    for (int i = 0; i < 600; ++i)
    {
        juce::String path;

        // The loop runs as often as the number drawn, 0 to 3, so files lie between zero and three
        // folders below "tree". The parts are wrapped as UTF-8 because a plain char pointer given
        // to juce::String is meant for ASCII only.
        for (int depth = random.nextInt (4); --depth >= 0;)
            path << juce::String (juce::CharPointer_UTF8 (parts[random.nextInt ((int) std::size (parts))])) << "/";

        // The running number i makes each name unique, while the random number before it keeps the
        // order of creation from being the sorted order. Every third file gets an upper-case
        // extension.
        path << "track " << random.nextInt (300) << " " << i << (i % 3 == 0 ? ".MP3" : ".flac");
        made.add (touch ("tree/" + path));
    }

    // The expected list is sorted with the comparator itself, so the test ties the scan's order to
    // filePathLess over the whole tree and not to a list written by hand.
    std::sort (made.begin(), made.end(), filePathLess);
    juce::StringArray expected;

    for (const auto& f : made)
        expected.add (f.getRelativePathFrom (music));

    player->addFiles ({ music.getChildFile ("tree").getFullPathName() }, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
    EXPECT_EQ (playlistPaths(), expected);
}

TEST_F (FolderScan, SkipsResourceForksAndHiddenEntriesButKeepsADirectMacosxPath)
{
    // In a folder scan "__MACOSX" excludes a path wherever it occurs, even inside a file name such
    // as x__MACOSX.mp3. Only f.mp3 is left of the eight files.
    for (auto name : { "album/__MACOSX/._a.mp3", "album/__MACOSX/b.mp3", "album/__MACOSX/deep/c.mp3", "album/._d.mp3", "album/.hidden.mp3", "album/.hidden/e.mp3", "album/f.mp3", "album/x__MACOSX.mp3" })
        touch (name);

    player->addFiles ({ music.getChildFile ("album").getFullPathName() }, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "album/f.mp3");

    // Named directly, a file whose path holds "__MACOSX" is added when its name passes.
    player->addFiles ({ music.getChildFile ("album/__MACOSX/b.mp3").getFullPathName(), music.getChildFile ("album/__MACOSX/._a.mp3").getFullPathName() }, false);
    // No messages are pumped before this check, because files named directly are added within the
    // call. The "._" name is still refused.
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "album/f.mp3 album/__MACOSX/b.mp3");
}

TEST_F (FolderScan, PathsNoPlaylistCanHoldAreLeftOutAndTheUserIsToldWhy)
{
    // Made with plain system calls: the framework's strings cannot even name these.
    const auto base = music.getFullPathName().toStdString() + "/";
    // The fixture only names the music folder and does not create it, so it has to be made before
    // anything can be put inside.
    ASSERT_EQ (::mkdir (base.c_str(), 0755), 0);
    ASSERT_EQ (::mkdir ((base + "D\xe9j\xe0 vu").c_str(), 0755), 0);

    for (const std::string name : { "caf\xe9.mp3", "line\nfeed.mp3", "carriage\r.flac", "\xc0\xaf.wav", "D\xe9j\xe0 vu/1.flac", "notes\xe9.txt", "good.mp3" })
    {
        const auto fd = ::open ((base + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE (fd, 0) << name;
        ::close (fd);
    }

    // Only files that would have been accepted are counted. The text file with a bad byte in its
    // name is in neither number, which leaves three names that are not UTF-8 and two with line
    // breaks.
    SkippedFiles skipped;
    EXPECT_EQ (findAudioFiles (music, {}, &skipped), juce::Array<juce::File> (music.getChildFile ("good.mp3")));
    EXPECT_EQ (skipped.notUtf8, 3) << "the Latin-1 name, the overlong form and the file in the Latin-1 folder";
    EXPECT_EQ (skipped.lineBreaks, 2);

    player->addFiles ({ music.getFullPathName() }, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "good.mp3");
    // The notice adds both kinds together, 3 + 2, and names both reasons.
    EXPECT_EQ (player->skippedNotice(), "5 FILES SKIPPED: NAMES NOT UTF-8 OR WITH LINE BREAKS");

    // Named directly, a path with a line break is left out too.
    player->addFiles ({ music.getChildFile ("line\nfeed.mp3").getFullPathName() }, false);
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "good.mp3");
    // The notice describes the latest addition only: the five files from the scan are not added to
    // this one, and the wording changes to the singular.
    EXPECT_EQ (player->skippedNotice(), "1 FILE SKIPPED: A LINE BREAK IN ITS NAME");
}

TEST_F (FolderScan, OpenedFilesAreAddedInNaturalOrderAndTheFirstPlays)
{
    // The files hold WAV data under .flac names and must still load, as the last check of this
    // test shows.
    for (auto name : { "10.flac", "2.flac", "1.flac" })
        wav (name);

    // The paths are given in reverse and come out sorted, unlike folders, which keep the order
    // they were given in. The text file is dropped by its name, so it need not exist.
    player->addFiles ({ music.getChildFile ("10.flac").getFullPathName(), music.getChildFile ("2.flac").getFullPathName(), music.getChildFile ("1.flac").getFullPathName(), music.getChildFile ("readme.txt").getFullPathName() }, true);

    EXPECT_EQ (player->getPendingScans(), 0);
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "1.flac 2.flac 10.flac");
    ASSERT_EQ (player->getCurrentIndex(), 0);
    EXPECT_NE (player->getLoadToken(), 0u);
    // The load token is set as soon as addFiles returns, but the engine takes the load up later.
    // Its state means something only once both tokens agree.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player->getEngine().getCurrentToken() == player->getLoadToken(); }, 5000));
    EXPECT_TRUE (player->getEngine().isActive());
    EXPECT_FALSE (player->currentTrack()->unreadable);
}

TEST_F (FolderScan, WithFilesAndFoldersTheFirstFilePlaysAndTheFoldersOnlyAppend)
{
    touch ("folder/a.flac");
    touch ("folder/b.flac");
    // Only this file needs real audio, since it is the one that gets played. The files in the
    // folder can stay empty.
    wav ("single/z.wav");

    player->addFiles ({ music.getChildFile ("folder").getFullPathName(), music.getChildFile ("single/z.wav").getFullPathName() }, true);
    // Checked before any message is pumped: the single file is already current while the folder is
    // still waiting for its scan.
    ASSERT_EQ (player->getCurrentIndex(), 0);
    const auto token = player->getLoadToken();
    ASSERT_NE (token, 0u);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "single/z.wav folder/a.flac folder/b.flac");
    EXPECT_EQ (player->getCurrentIndex(), 0);
    // An unchanged token proves that the scan's delivery did not start another load, although
    // addFiles was called with play set.
    EXPECT_EQ (player->getLoadToken(), token);
}

// With no file named directly there is nothing to play at once, so the request to play waits for
// the scan's result and then applies to the first file in sorted order, here 1.wav.
TEST_F (FolderScan, AScanStartedWithPlayStartsTheFirstFileFound)
{
    wav ("album/2.wav");
    wav ("album/1.wav");

    player->addFiles ({ music.getChildFile ("album").getFullPathName() }, true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
    EXPECT_EQ (playlistPaths().joinIntoString (" "), "album/1.wav album/2.wav");
    EXPECT_EQ (player->getCurrentIndex(), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player->getEngine().getCurrentToken() == player->getLoadToken(); }, 5000));
    EXPECT_TRUE (player->getEngine().isActive());
}

TEST_F (FolderScan, ATransportCommandDuringTheScanAddsTheFilesWithoutStartingThem)
{
    touch ("album/a.flac");
    touch ("album/b.flac");

    // Each command shows that the user has taken over since the scan was requested, and that
    // cancels the wish to play but not the adding of files. Even playPause must not start anything
    // once the files arrive.
    const struct
    {
        const char* name;
        std::function<void (Player&)> command;
    } commands[] = {
        { "play", [] (Player& p) { p.playPause(); } },
        { "next", [] (Player& p) { p.next(); } },
        { "stop", [] (Player& p) { p.stop(); } },
        { "previous", [] (Player& p) { p.previous(); } },
    };

    for (const auto& c : commands)
    {
        SCOPED_TRACE (c.name);
        // A new player for each command, so that no playlist, current index or token is carried
        // over from the command before.
        player = makePlayer();
        player->addFiles ({ music.getChildFile ("album").getFullPathName() }, true);

        // No delivery can come before the loop runs again.
        c.command (*player);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));

        EXPECT_EQ (playlistPaths().joinIntoString (" "), "album/a.flac album/b.flac");
        EXPECT_EQ (player->getCurrentIndex(), -1);
        EXPECT_EQ (player->getLoadToken(), 0u);
        // The engine's latest token is still 0, so no load was even requested, which says more
        // than finding nothing active.
        EXPECT_EQ (player->getEngine().getLatestToken(), 0u);
    }
}

TEST_F (FolderScan, AFolderWithoutAudioCountsAScanUntilItsEmptyResultArrives)
{
    touch ("docs/readme.txt");
    touch ("docs/cover.jpg");
    touch ("docs/inner/notes.mp3.bak");

    int changes = 0;
    player->onChange = [&changes] { ++changes; };
    // One path holds no accepted file and the other does not exist. Together they are still one
    // scan, with an empty result even though play was asked for.
    player->addFiles ({ music.getChildFile ("docs").getFullPathName(), music.getChildFile ("vanished").getFullPathName() }, true);
    EXPECT_EQ (player->getPendingScans(), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));

    EXPECT_TRUE (player->getPlaylist().empty());
    // An empty result must not report a change or mark anything for saving, as the playlist is the
    // same as before.
    EXPECT_EQ (changes, 0);
    EXPECT_FALSE (player->isStateDirty());
    EXPECT_FALSE (player->isPlaylistDirty());
    EXPECT_EQ (player->getEngine().getLatestToken(), 0u);

    // Two scans at once are both counted.
    player->scanFolders ({ music.getChildFile ("docs").getFullPathName() }, false);
    player->scanFolders ({ music.getChildFile ("docs/inner").getFullPathName() }, false);
    // Each call to scanFolders queues a scan of its own, while one call with several folders
    // counts once.
    EXPECT_EQ (player->getPendingScans(), 2);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
}

TEST_F (FolderScan, ClearDuringAHugeScanAddsNothingAndStopsIt)
{
    const auto root = bigTree (400, 250); // 100000 files

    int changes = 0;
    player->onChange = [&changes] { ++changes; };
    player->addFiles ({ root.getFullPathName() }, true);
    ASSERT_EQ (player->getPendingScans(), 1);
    player->clear();
    // Clearing may itself report a change, so the baseline is taken after it. Any later rise could
    // only come from the cancelled scan.
    const auto changesAfterClear = changes;
    // The counter is shared with the scan, which may have looked at some entries between addFiles
    // and clear. Only the steps from here on are measured.
    const auto steps = player->getScanSteps();
    const auto stepsAtClear = steps->load();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 60000));

    // It stopped at its next entry, and asked once more on the way out, of the 100400 there are.
    EXPECT_LE (steps->load() - stepsAtClear, 2);
    EXPECT_TRUE (player->getPlaylist().empty());
    EXPECT_EQ (player->getCurrentIndex(), -1);
    EXPECT_EQ (changes, changesAfterClear);

    // Nothing arrives later either: what the scan posted is delivered ahead of this.
    ASSERT_TRUE (pumpMessagesUntil (deliveredNow(), 10000));
    EXPECT_TRUE (player->getPlaylist().empty());

    // A scan started after the clear is not affected by it.
    player->addFiles ({ root.getChildFile ("Artist 0/Album 0").getFullPathName() }, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return scansDone(); }, 10000));
    EXPECT_EQ (player->getPlaylist().size(), 250u);
    EXPECT_EQ (player->getPlaylist().front()->file.getFileName(), "0 Track.flac");
    // By plain text order "99 Track.flac" would come last, so 249 shows that the numbers were
    // compared as numbers.
    EXPECT_EQ (player->getPlaylist().back()->file.getFileName(), "249 Track.flac");
}

TEST_F (FolderScan, TheMessageLoopKeepsRunningThroughAHugeScan)
{
    const auto root = bigTree (400, 250);

    TickCounter counter;
    counter.startTimer (5);
    // Waits for the first tick, so that the timer is known to run before the scan starts and a
    // late start cannot lower the count.
    pumpMessagesUntil ([&] { return counter.ticks > 0; }, 5000);
    const auto ticksBefore = counter.ticks;
    player->addFiles ({ root.getFullPathName() }, false);

    int ticksDuringScan = 0;
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        if (scansDone())
            return true;

        // Updated only while the scan is pending, so ticks after the delivery cannot hide a loop
        // that was blocked during the scan.
        ticksDuringScan = counter.ticks - ticksBefore;
        return false;
    },
                                    120000));
    counter.stopTimer();

    EXPECT_GE (ticksDuringScan, 3);
    EXPECT_EQ (player->getPlaylist().size(), 100000u);

    // The runs of the sort merged whole: every neighbour in order, no file twice.
    const auto& list = player->getPlaylist();
    EXPECT_TRUE (std::is_sorted (list.begin(), list.end(), [] (const std::shared_ptr<Track>& a, const std::shared_ptr<Track>& b) { return filePathLess (a->file, b->file); }));

    // The sorted check accepts equal neighbours, so a file listed twice would pass it. In a sorted
    // list duplicates lie side by side, which is why comparing neighbours is enough.
    for (size_t i = 1; i < list.size(); ++i)
        ASSERT_NE (list[i - 1]->file, list[i]->file);

    // Each album in natural order: 2 before 10, "Album 2" before "Album 10".
    EXPECT_EQ (player->getPlaylist()[0]->file.getRelativePathFrom (root), "Artist 0/Album 0/0 Track.flac");
    EXPECT_EQ (player->getPlaylist()[2]->file.getFileName(), "2 Track.flac");
    // Album 0 fills the indices 0 to 249, so index 250 is the first track of the next album of
    // Artist 0.
    EXPECT_EQ (player->getPlaylist()[250]->file.getRelativePathFrom (root), "Artist 0/Album 20/0 Track.flac");
}

TEST_F (FolderScan, APlayerDestroyedDuringAScanTakesItsResultWithIt)
{
    const auto root = bigTree (400, 250);

    // Fetched while the player exists. The counter is shared, so this handle stays valid after the
    // player is destroyed.
    const auto steps = player->getScanSteps();
    player->addFiles ({ root.getFullPathName() }, true);
    // The walk has to be under way first; destroying the player before it began would not show
    // that a running scan stops.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return steps->load() > 0; }, 10000));

    // The pool waits for the scan under way, which stops at its next entry.
    player.reset();
    const auto stepsAtReset = steps->load();

    // A walk that went on would have looked at all 100400 entries.
    EXPECT_LT (stepsAtReset, 100400 / 2);

    // Whatever the scan posted finds its player gone.
    ASSERT_TRUE (pumpMessagesUntil (deliveredNow(), 10000));
    // An unchanged count after more messages shows that no walk was left running behind the
    // destroyed player.
    EXPECT_EQ (steps->load(), stepsAtReset);
}
