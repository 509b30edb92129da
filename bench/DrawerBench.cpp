// Cost of the playlist drawer over 50,000 tracks: painting a full page into an image at scales
// 1.0 and 1.5, at the top and while scrolling through the list; and sorting through the header
// with selections kept, from the header's change to the selection restored. Prints figures only.
//
//     ovrin-bench-drawer

#include "BenchSupport.h"

#include "drawer/PlaylistDrawer.h"
#include "faceplate/Skin.h"
#include "player/Player.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ovrinplayer;

namespace
{
// Also the divisor for spacing the selected rows and the modulus for the scroll positions.
constexpr int numTracks = 50000;

struct Timing
{
    double medianMs, worstMs;
};

// Times each call on its own and passes it its index, so a callback can vary its work. The index
// starts at 0 for the warm-up and again for the timed calls. Needs at least one run, since the
// result indexes the sorted times.
Timing timeRuns (int runs, const std::function<void (int)>& run)
{
    // Five untimed calls first, so that work done only on the first calls does not count towards
    // the median or the worst.
    for (int i = 0; i < 5; ++i)
        run (i);

    std::vector<double> times;

    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run (i);
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (times.begin(), times.end());
    // With an even number of runs this is the upper of the two middle values: index 100 of 200, or
    // index 3 of 6.
    return { times[times.size() / 2], times.back() };
}

const char* const words[] = { "Blue", "Night", "River", "Echo", "Golden", "Static", "Paper", "Ocean", "Silver", "Garden", "Late", "Signal", "Winter", "Velvet", "North", "Glass", "Stone", "Fever", "Little", "Dream", "Electric", "Hollow", "Sun", "Ashes" };

/** A library-like playlist: tags, lengths and measurements for all but a few tracks. */
void fill (Player& player, const juce::File& folder)
{
    juce::Array<juce::File> files;

    // Two hundred names to a folder: track 450 becomes "Artist 2/450.flac". The files are never
    // created; only their paths matter.
    for (int i = 0; i < numTracks; ++i)
        files.add (folder.getChildFile ("Artist " + juce::String (i / 200)).getChildFile (juce::String (i) + ".flac"));

    bool play = false;
    player.addTracks (files, play, true);
    juce::Random random (7);

    for (const auto& t : player.getPlaylist())
    {
        // The 24 words give at most 576 different artists for 50,000 tracks, so a sort by artist
        // meets many equal names.
        const auto n = (int) std::size (words);
        t->title = juce::String (words[random.nextInt (n)]) + " " + words[random.nextInt (n)] + " " + juce::String (random.nextInt (100));
        t->artist = juce::String ("The ") + words[random.nextInt (n)] + " " + words[random.nextInt (n)] + "s";
        t->seconds = 60.0 + random.nextInt (600);
        t->infoKnown = true;
        // About one track in fifty is left without an analysis.
        t->analysed = random.nextInt (50) != 0;
        // One in ten gets 0; the others run from 70.0 to 169.9 in steps of a tenth.
        t->bpm = random.nextInt (10) == 0 ? 0.0f : 70.0f + (float) random.nextInt (1000) / 10.0f;
        // Runs from -1 to 23.
        t->key = random.nextInt (25) - 1;
        t->lufs = -30.0f + (float) random.nextInt (250) / 10.0f;
        t->unreadable = random.nextInt (200) == 0;
    }
}
} // namespace

int main()
{
    // Must be created before the player and the components and outlive them, as they need JUCE's
    // message manager.
    juce::ScopedJuceInitialiser_GUI gui;
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-bench-drawer", {});
    folder.createDirectory();

    {
        Player player (folder.getChildFile ("data"), false);
        // Nothing here has files to read: the worker would only compete with the figures.
        player.getAnalysisWorker().signalThreadShouldExit();
        // Filled before onChange is set, so the drawer is not refreshed while the tracks are being
        // added and tagged.
        fill (player, folder.getChildFile ("music"));

        Skin skin;
        PlaylistDrawer drawer (player, skin);
        // The callback holds a reference to the drawer, which is destroyed before the player
        // because it was declared later. It is therefore cleared at the end of this block.
        player.onChange = [&drawer] { drawer.refresh(); };
        // The first refresh is made by hand, since the tracks were added before the callback
        // existed.
        drawer.refresh();
        player.selectTrack (3, false, 0.0);

        auto& table = drawer.getTable();
        table.selectRow (5);
        // The last argument keeps row 5 selected, so the pages painted at the top include two
        // selected rows as well as plain ones.
        table.selectRow (8, true, false);

        std::printf ("playlist drawer, %d tracks\n", numTracks);

        for (const auto scale : { 1.0f, 1.5f })
        {
            // At scale 1.5 this is 1920 by 495 pixels; the transform in paintPage enlarges the
            // drawing to match.
            juce::Image image (juce::Image::RGB, juce::roundToInt (1280 * scale), juce::roundToInt (330 * scale), true);

            const auto paintPage = [&] {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                drawer.paintEntireComponent (g, true);
            };

            table.scrollToEnsureRowIsOnscreen (0);
            const auto top = timeRuns (200, [&] (int) { paintPage(); });

            const auto scrolled = timeRuns (200, [&] (int i) {
                // A stride of 997, wrapped at 50,000, gives each timed frame a new position: 0,
                // 997, 1994, and 847 at i = 51. The synchronous notification moves the table
                // before the page is painted; a later one would leave the old rows in the picture.
                table.getVerticalScrollBar().setCurrentRangeStart ((double) ((i * 997) % numTracks), juce::sendNotificationSync);
                paintPage();
            });

            std::printf ("  full page at scale %.1f: %.2f ms a frame (worst %.2f); scrolled to a new place each frame %.2f ms (worst %.2f)\n",
                         (double) scale,
                         top.medianMs,
                         top.worstMs,
                         scrolled.medianMs,
                         scrolled.worstMs);
        }

        auto& header = table.getHeader();

        // Changes the header as a click would, then runs the message loop until the player reports
        // that column and direction. The change must differ from the player's present sort,
        // otherwise the wait is over at once and nothing is measured. The header's column ids must
        // equal the values of the player's sort column, as the two are compared as numbers.
        const auto sortThroughHeader = [&] (int column, bool forwards) {
            const auto start = std::chrono::steady_clock::now();
            header.setSortColumnId (column, forwards);
            ovrinbench::pumpMessagesUntil ([&] { return (int) player.getSortColumn() == column && player.isSortAscending() == forwards; }, 60.0);
            return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        };

        // Selects single rows at even distances: 1,000 of them lie 50 apart, at 0, 50, 100 up to
        // 49,950. None touch, so the set holds 1,000 separate ranges, not one block.
        const auto selectScattered = [&] (int count) {
            table.deselectAllRows();
            juce::SparseSet<int> rows;

            for (int i = 0; i < count; ++i)
                rows.addRange ({ i * (numTracks / count), i * (numTracks / count) + 1 });

            table.setSelectedRows (rows);
        };

        struct Sort
        {
            int column;
            const char* name;
        };

        for (const auto& sort : { Sort { 7, "TIME" }, Sort { 2, "TITLE" }, Sort { 5, "KEY" }, Sort { 1, "#" } })
        {
            double total = 0.0, worst = 0.0;
            int kept = 0;
            constexpr int runs = 6;

            for (int i = 0; i < runs; ++i)
            {
                // Selected anew before every sort and outside the timed part, so each run starts
                // from the same pattern.
                selectScattered (1000);
                // Even runs sort forwards and odd ones backwards, so every run asks for a
                // different order from the one before.
                const auto ms = sortThroughHeader (sort.column, (i & 1) == 0);
                total += ms;
                worst = std::max (worst, ms);
                // Read after the sort; the last run's count is printed, and 1,000 means that no
                // selected row was lost.
                kept = table.getNumSelectedRows();
            }

            std::printf ("  sort by %-6s through the header, 1,000 selected rows kept (%d): %.1f ms mean (worst %.1f)\n", sort.name, kept, total / runs, worst);
        }

        // The hard case for keeping a selection: half the list in one block, scattered by the sort.
        table.deselectAllRows();
        // The last row is included, so this is rows 0 to 24,999, held as a single range.
        table.selectRangeOfRows (0, numTracks / 2 - 1, true);
        // No JUCE column has the id 0, so this takes the sort mark off the header before the timed
        // sort by artist.
        header.setSortColumnId (0, true);
        ovrinbench::pumpMessagesUntil ([&] { return header.getSortColumnId() == 0; }, 5.0);
        const auto half = sortThroughHeader (3, true);
        // The number of ranges shows how far the sort broke up what began as one block.
        std::printf ("  sort by ARTIST through the header, %d selected rows kept (%d ranges): %.1f ms\n",
                     table.getNumSelectedRows(),
                     table.getSelectedRows().getNumRanges(),
                     half);

        // The player's own part of a sort, for comparison.
        const auto sortOnly = timeRuns (6, [&] (int i) { player.sortBy (SortColumn::time, (i & 1) == 0); });
        std::printf ("  the player's sort by TIME alone: %.1f ms (worst %.1f)\n", sortOnly.medianMs, sortOnly.worstMs);

        // The drawer goes out of scope before the player, so the player must not keep a callback
        // that refers to it.
        player.onChange = nullptr;
    }

    // Comes after the inner block, when the player that was given a data folder in here has been
    // destroyed.
    folder.deleteRecursively();
    return 0;
}
