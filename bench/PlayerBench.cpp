// The player's playlist work at library scale: adding files, restoring and saving the state file,
// sorting by title and a folder scan of 100000 files, with the engine's device disabled.
//
// The tracks name files that do not exist, and the scanned files are empty, so the analysis
// worker that starts on every new track costs little work beside the figures; its results still
// pass through the message queue, which the player's scan figures include.

#include "BenchSupport.h"
#include "player/Player.h"
#include "player/PlaylistFile.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

namespace
{
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Names derive from the running index, so the ranges (0, n) and (n, n) share no path. Index 25
// gives "Artist 0/Album 2/2 Track 25.flac".
juce::Array<juce::File> missingFiles (const juce::File& root, int first, int count)
{
    juce::Array<juce::File> files;
    files.ensureStorageAllocated (count);

    for (int i = first; i < first + count; ++i)
        files.add (root.getChildFile ("Artist " + juce::String (i / 500)).getChildFile ("Album " + juce::String (i / 12)).getChildFile (juce::String (i % 12 + 1) + " Track " + juce::String (i) + ".flac"));

    return files;
}

/** Titles as a library has them: words, numbers, case and accents varied, some shared. */
juce::String realisticTitle (std::mt19937& random)
{
    static const char* const words[] = { "Love", "night", "Blue", "song", "River", "Été", "dream", "Fire", "the", "of", "Heart", "city", "Rain", "Ångström", "light", "Road", "über", "Moon", "Time", "a", "Part", "remix", "Live", "Œuvre", "Zebra", "éclair", "Mañana", "Sky" };
    // Both ends of these ranges are included, hence the size less one for the word index. The
    // chance runs from 0 to 9: one title in ten gets a leading number and two in ten get a part
    // suffix, on average.
    std::uniform_int_distribution<int> wordCount (1, 5), word (0, (int) std::size (words) - 1), chance (0, 9), number (1, 120);

    juce::String title;

    if (chance (random) == 0)
        title << number (random) << ". ";

    // The counter is lowered before the body runs, so it is 0 at the last word and no space
    // follows it. Three words run with i at 2, 1 and 0.
    for (int i = wordCount (random); --i >= 0;)
        title << juce::String (juce::CharPointer_UTF8 (words[word (random)])) << (i > 0 ? " " : "");

    if (chance (random) < 2)
        title << " (Part " << number (random) << ")";

    return title;
}

// Folders are spread over 25 artists by the remainder, so 400 folders give 16 albums per artist.
// The files are opened and closed without a write, which leaves them empty.
juce::File bigTree (const juce::File& root, int folders, int filesPerFolder)
{
    for (int d = 0; d < folders; ++d)
    {
        const auto folder = root.getChildFile ("Artist " + juce::String (d % 25)).getChildFile ("Album " + juce::String (d));
        folder.createDirectory();
        const auto base = folder.getFullPathName() + "/";

        for (int i = 0; i < filesPerFolder; ++i)
        {
            const auto path = base + juce::String (i + 1) + " Track.flac";
            const auto fd = ::open (path.toRawUTF8(), O_CREAT | O_WRONLY | O_TRUNC, 0644);

            if (fd >= 0)
                ::close (fd);
        }
    }

    return root;
}

void report (const char* what, double seconds, int count)
{
    std::printf ("%-52s %9.1f ms  (%6.2f us per item)\n", what, seconds * 1000.0, seconds * 1.0e6 / count);
}
} // namespace

int main()
{
    // This must outlive the players and the scan thread below, whose results arrive through the
    // message queue that main pumps itself.
    juce::ScopedJuceInitialiser_GUI framework;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // An unused name is chosen, so the recursive delete at the end removes just what this run
    // created.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-bench-player", "");
    temp.createDirectory();
    const auto dataFolder = temp.getChildFile ("data");
    const auto missing = temp.getChildFile ("missing");
    constexpr int n = 50000;

    std::printf ("Player benchmark: tracks name files that do not exist, scanned files are empty, so the\n"
                 "analysis worker that reads every new track costs little work; its results still pass\n"
                 "through the message queue, and the lines marked 'player' include that traffic.\n\n");

    const auto root = bigTree (temp.getChildFile ("big"), 400, 250);
    // Has to equal the folders times the files per folder given to bigTree, 400 * 250, as the
    // per-item figures and the check on the player's track count rest on it.
    constexpr int scanned = 100000;

    {
        // The scan job on its own, before any player (and its analysis worker) exists.
        ovrinplayer::ScanThread scans;
        // The jobs are created with generation 0, and raising this counter is what clears one. The
        // clearing run therefore comes last: a job started after it would still carry 0 while the
        // counter stands at 1.
        std::atomic<int> generation { 0 };
        ovrinplayer::platform::LifetimeToken alive;

        const auto runScan = [&] (double clearAfterSeconds) {
            // Stays at -1 until the result is delivered, so a scan that finds 0 files would also
            // end the wait.
            int found = -1;
            bool aborted = false;
            auto job = std::make_unique<ovrinplayer::FolderScanJob> (juce::StringArray { root.getFullPathName() }, false, generation, 0, alive.watch(), [&] (ovrinplayer::FolderScanResult&& r) {
                found = r.files.size();
                aborted = r.aborted;
            });
            const auto start = nowSeconds();
            // Shared ownership keeps the lambda copyable, which a captured unique_ptr would not,
            // and holds the job for as long as the lambda exists.
            scans.add ([scan = std::shared_ptr<ovrinplayer::FolderScanJob> (std::move (job))] { scan->run(); });
            auto clearedAt = start;

            if (clearAfterSeconds > 0.0)
            {
                // The condition is never met, so this is a pause of the given length during which
                // messages are still handled.
                ovrinbench::pumpMessagesUntil ([] { return false; }, clearAfterSeconds);
                clearedAt = nowSeconds();
                ++generation;
            }

            ovrinbench::pumpMessagesUntil ([&] { return found >= 0; }, 300.0);
            // Without a clear the time runs from the start of the scan; with one it runs from the
            // moment the counter was raised.
            return std::make_pair (nowSeconds() - clearedAt, aborted ? -1 : found);
        };

        const auto whole = runScan (0.0);
        report ("scan job alone: walk and sort 100000 files", whole.first, scanned);

        // The first run sets the moment of the clear: a scan of 0.8 s is cleared after 0.4 s. The
        // second walk may be quicker and finish before that, which the printed line tells apart.
        const auto stopped = runScan (whole.first * 0.5);
        std::printf ("%-52s %9.1f ms  (%s)\n", "scan job alone: from clear, halfway, to delivered", stopped.first * 1000.0, stopped.second < 0 ? "aborted" : "finished first");
    }

    {
        ovrinplayer::Player player (dataFolder, false);
        bool play = false;

        // Both lists are built before the clock starts, so making the paths is not part of the
        // figures.
        const auto firstHalf = missingFiles (missing, 0, n);
        const auto secondHalf = missingFiles (missing, n, n);

        auto t = nowSeconds();
        player.addTracks (firstHalf, play, true);
        report ("add 50000 files to an empty playlist", nowSeconds() - t, n);

        t = nowSeconds();
        player.addTracks (secondHalf, play, true);
        report ("add 50000 files to a playlist of 50000", nowSeconds() - t, n);

        t = nowSeconds();
        player.addTracks (secondHalf, play, true);
        report ("add the same 50000 again (all duplicates)", nowSeconds() - t, n);
    }

    {
        juce::StringArray paths;

        for (const auto& f : missingFiles (missing, 0, n))
            paths.add (f.getFullPathName());

        dataFolder.createDirectory();
        // Written before the player below is created, and in the data folder it is given, so that
        // restoreState works on these 50000 lines and not on what the previous player left there.
        ovrinplayer::PlaylistFile::write (dataFolder.getChildFile ("playlist.txt"), paths);
        std::printf ("playlist.txt of 50000 lines: %lld bytes\n", (long long) dataFolder.getChildFile ("playlist.txt").getSize());

        juce::PropertiesFile::Options options;
        options.applicationName = "Ovrin Music Player";
        options.filenameSuffix = ".settings";
        juce::PropertiesFile settings (dataFolder.getChildFile ("Ovrin Music Player.settings"), options);
        // The current track is taken from the middle of the list, index 25000, so a search for it
        // from either end has half the list to pass.
        settings.setValue ("current", paths[n / 2]);
        settings.setValue ("position", 42.0);

        ovrinplayer::Player player (dataFolder, false);

        auto t = nowSeconds();
        player.restoreState (settings);
        report ("restore a 50000-line playlist", nowSeconds() - t, n);

        // A fixed seed gives the same titles in each run, so sort times can be compared. The
        // titles are set directly because the files do not exist and have no tags to read.
        std::mt19937 random (5);

        for (const auto& track : player.getPlaylist())
            track->title = realisticTitle (random);

        t = nowSeconds();
        player.sortBy (ovrinplayer::SortColumn::title, true);
        report ("sort 50000 tracks by title", nowSeconds() - t, n);

        t = nowSeconds();
        // This sort begins from the ascending order left by the one before, not from the mixed
        // order of the first.
        player.sortBy (ovrinplayer::SortColumn::title, false);
        report ("sort them by title again, descending", nowSeconds() - t, n);

        t = nowSeconds();
        player.saveState (settings);
        report ("save the 50000-track playlist (written and synced)", nowSeconds() - t, n);
    }

    {
        constexpr int files = scanned;
        // A data folder of its own keeps the 50000 tracks saved above out of the count checked
        // below.
        ovrinplayer::Player player (temp.getChildFile ("scan data"), false);

        auto t = nowSeconds();
        player.addFiles ({ root.getFullPathName() }, false);
        // addFiles hands the walk to the background, so the figure is complete once no scan is
        // pending. The wait gives up after 300 s and then returns false.
        const auto delivered = ovrinbench::pumpMessagesUntil ([&] { return player.getPendingScans() == 0; }, 300.0);
        report ("player: scan 100000 files in 400 folders, delivered", nowSeconds() - t, files);

        if (! delivered || (int) player.getPlaylist().size() != files)
            std::printf ("  (unexpected: %d tracks added)\n", (int) player.getPlaylist().size());

        const auto scanSeconds = nowSeconds() - t;
        player.clear();
        // Half a second of message handling lets what the first scan left in the queue drain
        // before the next one is timed.
        ovrinbench::pumpMessagesUntil ([] { return false; }, 0.5);

        // The clear lands a fifth of the way into the same scan, while its walk runs.
        player.addFiles ({ root.getFullPathName() }, false);
        ovrinbench::pumpMessagesUntil ([] { return false; }, scanSeconds * 0.2);
        // Read before the clear, because the time printed below tells how fast a scan stops only
        // if one was still running.
        const auto runningAtClear = player.getPendingScans() > 0;

        t = nowSeconds();
        player.clear();
        ovrinbench::pumpMessagesUntil ([&] { return player.getPendingScans() == 0; }, 300.0);
        std::printf ("%-52s %9.1f ms  (scan %s at the clear, %d tracks added)\n",
                     "player: the same scan, from clear to stopped",
                     (nowSeconds() - t) * 1000.0,
                     runningAtClear ? "running" : "already done",
                     (int) player.getPlaylist().size());
    }

    temp.deleteRecursively();
    return 0;
}
