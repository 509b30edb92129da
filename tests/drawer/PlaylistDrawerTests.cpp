// The playlist drawer over a real player (no audio device, analysis held back): what its cells
// say, what it paints, what its menus and keys do when the playlist changed under them, and how a
// sort keeps the selection.

#include "drawer/PlaylistDrawer.h"
#include "faceplate/ScreenPalette.h"
#include "faceplate/Skins.h"
#include "player/Player.h"
#include "support/MessagePump.h"
#include "support/TestMaterial.h"

#include "support/StandInOpener.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
// Builds a click by hand, so a test can call the drawer's handlers without a window or a mouse.
// The position is fixed at (20, 10) and the click count is 1, also for double clicks: the row and
// the kind of click come from the handler that is called, the button from mods.
juce::MouseEvent mouseEvent (juce::Component& c, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (20.0f, 10.0f);
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false };
}

const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);

    return texts;
}

// Runs the action of the first item with this text, without showing the menu. True says that an
// action was found and run, not that it changed something: "Play" for a track that is gone also
// returns true. Whether the item is enabled is not looked at.
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
            return it.getItem().action(), true;

    return false;
}

/** Whether a popup menu was open; closes it and waits until its window is gone. */
bool menuWasShown()
{
    // The answer has to be kept before waiting, since the wait ends just when the same call says
    // that no menu is left.
    const bool shown = juce::PopupMenu::dismissAllActiveMenus();
    pumpMessagesUntil ([] { return ! juce::PopupMenu::dismissAllActiveMenus(); }, 5000);
    return shown;
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Gives each test its own player, skin and drawer. Tests call the drawer's handlers and the player
// directly, and pump messages where JUCE delivers a notice later.
class DrawerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        forgiveXErrors();
        // Tags and measurements of the made-up files would change the rows under the tests.
        player.getAnalysisWorker().signalThreadShouldExit();
        // This is the fixture's link from player to drawer: tests that change the playlist and
        // then look at the table rely on it. The check is needed because the drawer does not exist
        // yet here, and one test destroys it while the player lives on.
        player.onChange = [this] {
            if (drawer != nullptr)
                drawer->refresh();
        };
        drawer = std::make_unique<PlaylistDrawer> (player, skin);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // The drawer was built on the player and the skin, so it goes while both still exist.
        drawer.reset();
        // Back to the start-up palette for the next test.
        applyFinish (0, "silver");
    }

    /** Tracks named "A", "B" ... in that order, with the given lengths. */
    void addTracks (const std::vector<double>& seconds)
    {
        juce::Array<juce::File> files;

        // The number counts rounds of the alphabet: index 0 is A0.wav, index 26 is A1.wav, so 120
        // tracks still have different names.
        for (size_t i = 0; i < seconds.size(); ++i)
            files.add (folder.file (juce::String::charToString ((juce::juce_wchar) ('A' + (int) (i % 26))) + juce::String (i / 26) + ".wav"));

        bool play = false;
        const auto first = player.getPlaylist().size();
        player.addTracks (files, play, true);

        for (size_t i = 0; i < seconds.size(); ++i)
        {
            // The worker is told to stop, so the values it would find are written here. Plain
            // assignments send no notice, so a test that needs the player or the drawer to react
            // has to trigger that itself.
            auto& t = *player.getPlaylist()[first + i];
            t.seconds = seconds[i];
            t.infoKnown = true;
        }
    }

    // Hands out shared ownership, so a test can still name a track after it has left the list.
    std::shared_ptr<Track> track (int row) const { return player.getPlaylist()[(size_t) row]; }

    // Plain pointers in row order, good for recognising the same track after a sort. They stay
    // valid as long as something, normally the playlist, keeps the tracks.
    juce::Array<Track*> selectedTracks() const
    {
        juce::Array<Track*> tracks;
        const auto rows = drawer->getTable().getSelectedRows();

        for (int i = 0; i < rows.size(); ++i)
            tracks.add (player.getPlaylist()[(size_t) rows[i]].get());

        return tracks;
    }

    // The true keeps the table from scrolling, the false adds to the selection instead of
    // replacing it; that is why everything is deselected first.
    void select (std::initializer_list<int> rows)
    {
        auto& table = drawer->getTable();
        table.deselectAllRows();

        for (auto r : rows)
            table.selectRow (r, true, false);
    }

    juce::Image snapshot() { return drawer->createComponentSnapshot (drawer->getLocalBounds(), true, 1.0f); }

    /** A drawer point inside a row, at a table x. */
    juce::Point<int> inRow (int row, int tableX) const
    {
        const auto& table = drawer->getTable();
        // getRowPosition with true counts from the table's corner and allows for scrolling, so
        // adding the table's position gives drawer coordinates.
        return table.getPosition() + juce::Point<int> (tableX, table.getRowPosition (row, true).getCentreY());
    }

    // First: timers started before the message manager exists never run in this process.
    const bool onMessageThread = (ensureMessageThread(), true);
    TempFolder folder;
    Skin skin;
    // Keeps its data in folder, so it is declared after it: members are destroyed in reverse, and
    // the player is gone before the folder is.
    Player player { folder.file ("data"), false };
    std::unique_ptr<PlaylistDrawer> drawer;
};

//==============================================================================
TEST (DrawerCells, TextOfEachColumn)
{
    auto made = [] (auto&& change) {
        Track t (juce::File::getCurrentWorkingDirectory().getChildFile ("Song One.flac"));
        change (t);
        return t;
    };

    const auto fresh = made ([] (Track&) {});
    const auto tagged = made ([] (Track& t) {
        t.title = "Blue";
        t.artist = "Someone";
        t.infoKnown = true;
        // Shown as 4:05: 240 s are four minutes, and of the remaining 5.7 s the fraction is
        // dropped, not rounded.
        t.seconds = 245.7;
    });
    const auto noTempo = made ([] (Track& t) {
        t.analysed = true;
        t.lufs = -9.5f;
        // Expected as A major; the 21 of the next case is twelve higher and expected as A minor,
        // the same note. The 30 of the last case has no name and shows as "--".
        t.key = 9;
    });
    const auto quiet = made ([] (Track& t) {
        t.analysed = true;
        t.bpm = 128.0f;
        t.lufs = -70.0f;
        t.key = 21;
    });
    const auto broken = made ([] (Track& t) {
        // Marked as analysed, so BPM, KEY and LUFS must read "--" for values that cannot be shown;
        // the track that was not analysed leaves these cells blank.
        t.analysed = true;
        t.unreadable = true;
        t.infoKnown = true;
        t.lufs = std::numeric_limits<float>::quiet_NaN();
        t.bpm = std::numeric_limits<float>::infinity();
        t.key = 30;
    });

    const struct
    {
        const char* name;
        const Track& track;
        int row;
        const char* texts[7];
    } cases[] = {
        { "not analysed", fresh, 0, { "1", "Song One", "", "", "", "", "" } },
        { "tags read", tagged, 41, { "42", "Blue", "Someone", "", "", "", "4:05" } },
        { "analysed without tempo", noTempo, 2, { "3", "Song One", "", "--", "11B  A maj", "-9.5", "" } },
        { "loudness at -70", quiet, 3, { "4", "Song One", "", "128.0", "8A  A min", "--", "" } },
        { "unreadable, nonsense values", broken, 4, { "5", "Song One  (can't read)", "", "--", "--", "--", "0:00" } },
    };

    // Column ids start at 1 and texts at 0, hence column - 1. Rows start at 0 but are shown from
    // 1, so row 41 reads "42".
    for (const auto& c : cases)
        for (int column = 1; column <= 7; ++column)
            EXPECT_EQ (PlaylistDrawer::cellText (c.track, c.row, column), juce::String (c.texts[column - 1])) << c.name << ", column " << column;
}

TEST_F (DrawerTest, GeometryAndColumns)
{
    EXPECT_EQ (drawer->getBounds(), juce::Rectangle<int> (0, 0, 1280, 330));
    const auto& table = drawer->getTable();
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (44, 24, 1192, 282));
    EXPECT_EQ (table.getRowHeight(), 22);

    auto& header = drawer->getTable().getHeader();
    const juce::StringArray names { "#", "TITLE", "ARTIST", "BPM", "KEY", "LUFS", "TIME" };
    ASSERT_EQ (header.getNumColumns (true), names.size());

    for (int i = 0; i < names.size(); ++i)
    {
        // An id is its place plus one; the sorting tests rely on it when they pass 7 for TIME.
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), i + 1);
        EXPECT_EQ (header.getColumnName (i + 1), names[i]);
    }

    EXPECT_TRUE (header.isStretchToFitActive());
    EXPECT_FALSE (header.isPopupMenuActive());
}

TEST_F (DrawerTest, PaintsRowsSelectionMarkerAndDimmedUnreadableRows)
{
    addTracks ({ 10, 20, 30, 40, 50, 60, 70 });
    player.selectTrack (5, false, 0);
    select ({ 2 });
    const auto& palette = screenPalette();

    auto image = snapshot();
    // Far right, past the sheen and the short time texts: the row's own background.
    const int x = 1160;
    EXPECT_TRUE (near (image.getPixelAt (inRow (0, x).x, inRow (0, x).y), palette.screenBack, 2));
    EXPECT_TRUE (near (image.getPixelAt (inRow (1, x).x, inRow (1, x).y), palette.oddRow, 2));
    // Row 2 is even and would have the plain background; the selected colour must replace that,
    // and rows 1 and 3 show that it does not spill over.
    EXPECT_TRUE (near (image.getPixelAt (inRow (2, x).x, inRow (2, x).y), palette.selectedRow, 2));
    EXPECT_TRUE (near (image.getPixelAt (inRow (3, x).x, inRow (3, x).y), palette.oddRow, 2));

    // The current row's marker at its left edge, and nowhere else.
    const auto marker = inRow (5, 2);
    EXPECT_TRUE (near (image.getPixelAt (marker.x, marker.y), palette.screenAccent, 12)) << image.getPixelAt (marker.x, marker.y).toString();
    // Here the wide tolerance makes the check stricter: the pixel must be more than 60 away in at
    // least one component, so a faint marker fails too.
    EXPECT_FALSE (near (image.getPixelAt (inRow (4, 2).x, inRow (4, 2).y), palette.screenAccent, 60));

    // The brightest pixel of the current row's title: bright text, unless the track cannot be read.
    auto brightestInTitle = [&] (const juce::Image& picture, int row) {
        const auto& header = drawer->getTable().getHeader();
        const auto title = header.getColumnPosition (1);
        int best = 0;

        // Thirteen lines around the middle of a 22 pixel row, so the search stays inside the row.
        // Green stands for brightness.
        for (int tx = title.getX(); tx < title.getRight(); ++tx)
            for (int dy = -6; dy <= 6; ++dy)
            {
                const auto p = inRow (row, tx);
                best = std::max (best, (int) picture.getPixelAt (p.x, p.y + dy).getGreen());
            }

        return best;
    };

    EXPECT_GT (brightestInTitle (image, 5), 215);
    EXPECT_GT (brightestInTitle (image, 4), 180) << "other titles in bright text at 0.85";

    track (5)->unreadable = true;
    image = snapshot();
    // dimText at half alpha over the list background, a little sheen at most.
    EXPECT_LT (brightestInTitle (image, 5), 125);
    EXPECT_TRUE (near (image.getPixelAt (marker.x, marker.y), palette.screenAccent, 12)) << "still marked current";
}

TEST_F (DrawerTest, EmptyListShowsTheDropMessageAndNoMenu)
{
    auto messagePixels = [this] {
        const auto image = snapshot();
        // A strip of 401 by 17 pixels in the middle of the table, where the drop message is
        // expected. A single row at the top does not reach it, so after one track is added no
        // pixel here may be lit.
        const auto centre = PlaylistDrawer::tableArea.getCentre();
        int lit = 0;

        for (int y = centre.y - 8; y <= centre.y + 8; ++y)
            for (int x = centre.x - 200; x <= centre.x + 200; ++x)
                lit += image.getPixelAt (x, y).getGreen() > 120 ? 1 : 0;

        return lit;
    };

    EXPECT_GT (messagePixels(), 200);

    drawer->backgroundClicked (mouseEvent (*drawer, rightButton));
    drawer->cellClicked (0, 2, mouseEvent (*drawer, rightButton));
    EXPECT_FALSE (menuWasShown());

    addTracks ({ 1 });
    EXPECT_EQ (messagePixels(), 0);

    drawer->backgroundClicked (mouseEvent (*drawer, leftButton));
    EXPECT_FALSE (menuWasShown()) << "a left click opens nothing";
    drawer->backgroundClicked (mouseEvent (*drawer, rightButton));
    EXPECT_TRUE (menuWasShown());
    EXPECT_EQ (itemTexts (drawer->createBackgroundMenu()), juce::StringArray ("Clear playlist"));
    EXPECT_TRUE (choose (drawer->createBackgroundMenu(), "Clear playlist"));
    EXPECT_TRUE (player.getPlaylist().empty());
    pumpMessagesFor (20);
}

TEST_F (DrawerTest, RightClickSelectsAnUnselectedRowAloneAndKeepsASelectedOne)
{
    addTracks ({ 1, 2, 3, 4, 5, 6 });
    auto& table = drawer->getTable();

    select ({ 0, 2, 4 });
    drawer->cellClicked (5, 2, mouseEvent (*drawer, rightButton));
    EXPECT_TRUE (menuWasShown());
    EXPECT_EQ (table.getSelectedRows(), [] { juce::SparseSet<int> s; s.addRange ({ 5, 6 }); return s; }());

    select ({ 0, 2, 4 });
    drawer->cellClicked (2, 2, mouseEvent (*drawer, rightButton));
    EXPECT_TRUE (menuWasShown());
    EXPECT_EQ (table.getNumSelectedRows(), 3);

    drawer->cellClicked (1, 2, mouseEvent (*drawer, leftButton));
    drawer->cellClicked (6, 2, mouseEvent (*drawer, rightButton));
    EXPECT_FALSE (menuWasShown()) << "a left click, or a row beyond the list, opens nothing";
    EXPECT_EQ (table.getNumSelectedRows(), 3);

    EXPECT_EQ (itemTexts (drawer->createRowMenu (2)), juce::StringArray ({ "Play", "Remove", "Show in folder", "-", "Clear playlist" }));
    EXPECT_TRUE (drawer->createRowMenu (6).containsAnyActiveItems() == false);

    // "Remove" on a selected row removes the whole selection.
    const auto survivors = juce::Array<Track*> { track (1).get(), track (3).get(), track (5).get() };
    // The menu is asked for row 2, but rows 0, 2 and 4 are selected and go together, which leaves
    // the old rows 1, 3 and 5.
    ASSERT_TRUE (choose (drawer->createRowMenu (2), "Remove"));
    ASSERT_EQ (player.getPlaylist().size(), 3u);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (track (i).get(), survivors[i]);

    EXPECT_EQ (table.getNumSelectedRows(), 0);
    pumpMessagesFor (20);
}

TEST_F (DrawerTest, MenuActionsFollowThePlaylistAsItIsWhenChosen)
{
    // Sorted by time this is 5, 10, 20, 30, 40: the track of row 2 moves to row 0 and that of row
    // 1 to row 4. An action that kept a row number would hit another track.
    addTracks ({ 10, 40, 5, 30, 20 });
    auto& table = drawer->getTable();
    const auto c = track (2);
    const auto d = track (1);

    // "Play" finds its track wherever it went.
    const auto playC = drawer->createRowMenu (2);
    const auto playD = drawer->createRowMenu (1);
    player.sortBy (SortColumn::time, true);
    ASSERT_EQ (player.indexOf (c), 0);
    ASSERT_TRUE (choose (playC, "Play"));
    EXPECT_EQ (player.getCurrentIndex(), player.indexOf (c));
    EXPECT_EQ (player.currentTrack(), c);

    // Gone from the list: "Play" does nothing, even while something still holds the track.
    select ({ player.indexOf (d) });
    drawer->deleteKeyPressed (player.indexOf (d));
    ASSERT_EQ (player.indexOf (d), -1);
    // The action is still there and runs, hence true; what counts is that the current track stays
    // c.
    ASSERT_TRUE (choose (playD, "Play"));
    EXPECT_EQ (player.currentTrack(), c);

    // "Remove" takes the selection of the moment it is chosen, not the one the menu opened with.
    select ({ 0 });
    const auto remove = drawer->createRowMenu (0);
    const auto first = track (0), second = track (1), third = track (2);
    select ({ 1, 2 });
    ASSERT_TRUE (choose (remove, "Remove"));
    ASSERT_EQ (player.getPlaylist().size(), 2u);
    EXPECT_EQ (track (0), first);
    EXPECT_EQ (player.indexOf (second), -1);
    EXPECT_EQ (player.indexOf (third), -1);
    EXPECT_EQ (table.getNumSelectedRows(), 0);

    // Nothing selected any more: nothing removed.
    ASSERT_TRUE (choose (remove, "Remove"));
    EXPECT_EQ (player.getPlaylist().size(), 2u);

    // A menu that outlives the drawer does nothing.
    const auto late = drawer->createRowMenu (0);
    // The menu keeps its actions after the drawer they came from is destroyed, so they have to
    // find out that it is gone before using it.
    drawer.reset();
    EXPECT_TRUE (choose (late, "Play"));
    EXPECT_TRUE (choose (late, "Clear playlist"));
    EXPECT_EQ (player.getPlaylist().size(), 2u);
    pumpMessagesFor (20);
}

TEST_F (DrawerTest, DoubleClickAndReturnPlayTheRowDeleteRemovesTheSelection)
{
    addTracks ({ 1, 2, 3, 4 });

    drawer->cellDoubleClicked (2, 1, mouseEvent (*drawer, leftButton));
    EXPECT_EQ (player.getCurrentIndex(), 2);
    drawer->returnKeyPressed (3);
    EXPECT_EQ (player.getCurrentIndex(), 3);

    // -1 is what a JUCE list passes when no row is selected, and 4 is one past the last of four
    // rows.
    drawer->returnKeyPressed (-1);
    drawer->cellDoubleClicked (4, 1, mouseEvent (*drawer, leftButton));
    EXPECT_EQ (player.getCurrentIndex(), 3) << "no row, no change";

    const auto kept = track (1);
    select ({ 0, 2 });
    // The row passed is 2, but the selection decides: rows 0 and 2 go, and the old row 1 moves up
    // to 0.
    drawer->deleteKeyPressed (2);
    ASSERT_EQ (player.getPlaylist().size(), 2u);
    EXPECT_EQ (track (0), kept);
    EXPECT_EQ (drawer->getTable().getNumSelectedRows(), 0);
    EXPECT_EQ (drawer->getTable().getNumRows(), 2) << "the player's change refreshed the table";
    pumpMessagesFor (20);
}

//==============================================================================
/** A stand-in opener first on PATH that records each argument it was given as a line. */
class ShowInFolderTest : public DrawerTest
{
protected:
    void SetUp() override
    {
        DrawerTest::SetUp();
        ASSERT_TRUE (opener.isReady());
    }

    /** What the opener was handed, once it holds the given number of lines. */
    juce::StringArray handedOver (int lines) { return opener.waitForLines (lines); }

    ovrintest::StandInOpener opener;
};

TEST_F (ShowInFolderTest, OpensTheTracksFolderAsOneArgumentNeverThroughAShell)
{
    // A shell would run the touch commands in this name and leave marker files behind; handed over
    // as one argument, the characters stay part of the path.
    const auto album = folder.file ("Album $(touch pwned-a) `touch pwned-b`; touch pwned-c");
    ASSERT_TRUE (album.createDirectory());
    const auto plain = folder.file ("plain");

    bool play = false;
    player.addTracks ({ album.getChildFile ("one.flac"), plain.getChildFile ("two.flac"), plain.getChildFile ("three.flac") }, play, true);
    const auto menu = drawer->createRowMenu (0);
    const auto removedMenu = drawer->createRowMenu (2);

    // A track removed since the menu opened shows nothing; one still listed shows its folder.
    select ({ 2 });
    drawer->deleteKeyPressed (2);
    ASSERT_TRUE (choose (removedMenu, "Show in folder"));
    ASSERT_TRUE (choose (menu, "Show in folder"));
    ASSERT_TRUE (choose (drawer->createRowMenu (1), "Show in folder"));

    // Three actions ran but two lines are expected, as the removed track adds none. One line per
    // argument also shows that the spaces in the name did not split it.
    EXPECT_EQ (handedOver (2), juce::StringArray (album.getFullPathName(), plain.getFullPathName()));

    // A relative touch would write to the directory the command ran in, so several candidates are
    // looked at.
    for (const auto* marker : { "pwned-a", "pwned-b", "pwned-c" })
    {
        EXPECT_FALSE (folder.file (marker).exists()) << marker;
        EXPECT_FALSE (album.getChildFile (marker).exists()) << marker;
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (marker).exists()) << marker;
    }
}

//==============================================================================
TEST_F (DrawerTest, SortingKeepsTheSelectedTracksSelectedAndShowsTheLastOne)
{
    // Lengths that scatter a block of rows all over the list when sorted.
    std::vector<double> seconds;

    // 37 and 120 have no common factor, so each length from 0 to 119 appears once. Neighbours land
    // far apart: rows 10, 11 and 12 get 10, 47 and 84.
    for (int i = 0; i < 120; ++i)
        seconds.push_back ((double) ((i * 37) % 120));

    addTracks (seconds);
    auto& table = drawer->getTable();
    auto& header = table.getHeader();

    table.selectRangeOfRows (10, 49);
    table.selectRow (100, true, false);
    table.selectRow (3, true, false);
    const auto chosen = selectedTracks();
    ASSERT_EQ (chosen.size(), 42);

    for (const bool forwards : { true, false })
    {
        SCOPED_TRACE (forwards ? "forwards" : "backwards");
        // The end of the total range is one past the highest selected row, so in the first round
        // this is row 100, although row 3 was selected later. Found before the sort, as the row
        // number may mean another track afterwards.
        const auto* last = track (table.getSelectedRows().getTotalRange().getEnd() - 1).get();
        // The header passes on a sort change through the message loop, so the player follows while
        // messages are pumped, not within this call.
        header.setSortColumnId (7, forwards);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return player.getSortColumn() == SortColumn::time && player.isSortAscending() == forwards; }, 5000));

        // Backwards, the comparison has to be false for each pair; that can hold because no two
        // lengths are equal.
        for (int i = 1; i < (int) player.getPlaylist().size(); ++i)
            ASSERT_EQ (forwards, track (i - 1)->seconds <= track (i)->seconds);

        auto now = selectedTracks();
        EXPECT_EQ (now.size(), chosen.size());

        for (auto* t : chosen)
            EXPECT_TRUE (now.contains (t));

        // The track of the last selected row before the sort is in view and anchors the selection.
        int lastRow = -1;

        for (int i = 0; i < (int) player.getPlaylist().size(); ++i)
            if (track (i).get() == last)
                lastRow = i;

        ASSERT_GE (lastRow, 0);
        EXPECT_EQ (table.getLastRowSelected(), lastRow);
        // The whole row must be in view, not just an edge. Of the 120 rows, a table 282 pixels
        // high shows about a dozen at a time.
        EXPECT_TRUE (table.getViewport()->getBounds().contains (table.getRowPosition (lastRow, true)));
    }
}

TEST_F (DrawerTest, ARefreshTakesAwayASortArrowThePlaylistNoLongerFollows)
{
    addTracks ({ 30, 10, 20 });
    auto& header = drawer->getTable().getHeader();
    header.setSortColumnId (7, true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player.getSortColumn() == SortColumn::time; }, 5000));

    // The arrow's pixels: lit in the TIME column's header, just right of its middle.
    auto arrowLit = [&] {
        const auto image = snapshot();
        const auto column = header.getColumnPosition (6);
        const auto centre = drawer->getTable().getPosition() + juce::Point<int> (column.getRight() - 14, header.getHeight() / 2);
        return image.getPixelAt (centre.x, centre.y).getGreen() > 100;
    };

    EXPECT_TRUE (arrowLit());
    drawer->refresh();
    EXPECT_EQ (header.getSortColumnId(), 7) << "still sorted: the arrow stays";

    // A length arriving that breaks the order, as the analysis would deliver it.
    const auto order = player.getPlaylist();
    // Sorted, the lengths are 10, 20, 30; the first becomes 99, which makes 99, 20, 30 and breaks
    // the order.
    order[0]->seconds = 99;
    player.onTrackChanged (order[0]);
    ASSERT_EQ (player.getSortColumn(), SortColumn::none);
    EXPECT_EQ (header.getSortColumnId(), 0);
    EXPECT_FALSE (arrowLit());

    // The header's own notice of the cleared sort leaves the order alone.
    ASSERT_TRUE (pumpMessagesUntil (deliveredNow(), 10000));
    EXPECT_EQ (player.getPlaylist(), order);
    EXPECT_EQ (player.getSortColumn(), SortColumn::none);

    // A click whose notice is still on its way survives a change arriving before it.
    header.setSortColumnId (7, false);
    // Makes the lengths 99, 1, 30. The player still says unsorted while the header shows 7, and
    // the refresh that follows must not take that for an outdated arrow.
    order[1]->seconds = 1;
    player.onTrackChanged (order[1]);
    EXPECT_EQ (header.getSortColumnId(), 7);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return player.getSortColumn() == SortColumn::time; }, 5000));
    EXPECT_FALSE (player.isSortAscending());
    EXPECT_EQ (track (0), order[0]) << "the longest first";
}

//==============================================================================
TEST_F (DrawerTest, TheFinishGivesThePictureAndThePalette)
{
    const auto silver = loadImage ("drawer-silver.jpg");
    ASSERT_TRUE (silver.isValid());
    EXPECT_EQ (silver.getWidth(), 2560);
    EXPECT_EQ (silver.getHeight(), 660);
    // juce::Image compares the shared pixel data, not the pixels, so this needs loadImage to hand
    // out the same image again for the same name.
    EXPECT_EQ (drawer->getBackground(), silver);

    skin.finish = 9;
    drawer->reloadLook();
    EXPECT_EQ (drawer->getBackground(), loadImage ("drawer-japan.jpg"));
    const auto& palette = screenPalette();
    EXPECT_EQ (palette.screenAccent, flagPrimaryColour (9));

    auto& table = drawer->getTable();
    EXPECT_EQ (table.findColour (juce::ListBox::backgroundColourId), palette.screenBack);
    EXPECT_EQ (table.findColour (juce::ScrollBar::thumbColourId), palette.dimText.withAlpha (0.45f));
    EXPECT_EQ (table.findColour (juce::ScrollBar::trackColourId), juce::Colours::transparentBlack);

    // Outside the table the picture shows, at the drawer's resolution; inside, the flag's list colours.
    const auto image = snapshot();
    const auto picture = loadImage ("drawer-japan.jpg");

    // The table covers x from 44 to 1236 and y from 24 to 306, so these three points lie outside
    // it.
    for (const auto p : { juce::Point<int> (10, 10), juce::Point<int> (1260, 320), juce::Point<int> (640, 12) })
    {
        int r = 0, g = 0, b = 0;

        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
            {
                // The picture is twice the drawer's size, so drawer pixel (10, 10) covers picture
                // pixels 20 and 21 each way; the mean of the four is the expected colour.
                const auto c = picture.getPixelAt (p.x * 2 + dx, p.y * 2 + dy);
                r += c.getRed(), g += c.getGreen(), b += c.getBlue();
            }

        const juce::Colour expected ((juce::uint8) (r / 4), (juce::uint8) (g / 4), (juce::uint8) (b / 4));
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), expected, 10)) << p.toString() << " " << image.getPixelAt (p.x, p.y).toString() << " " << expected.toString();
    }

    // The header's bounds count from the table, so they are moved into the drawer's coordinates.
    // Its last pixel line must be the rule, and four pixels from the top the plain header colour.
    const auto header = table.getHeader().getBounds().translated (table.getX(), table.getY());
    EXPECT_TRUE (near (image.getPixelAt (header.getRight() - 30, header.getBottom() - 1), palette.rule, 3));
    EXPECT_TRUE (near (image.getPixelAt (header.getRight() - 30, header.getY() + 4), palette.headerBack, 3));
}
} // namespace
