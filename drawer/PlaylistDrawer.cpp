/*
 * Shows the player's playlist as a sortable table on a skinned picture, and turns clicks, keys and
 * menu choices into calls on the player. The list stays with the player, so row numbers are
 * checked against its present size before they index it. A click on a header arrives in
 * sortOrderChanged, which has the player sort and then moves the selection to the tracks' new
 * rows; refresh brings the table up to date after other changes. reloadLook has to run whenever
 * the finish changes, since colours and pictures are kept between paints.
 */
#include "PlaylistDrawer.h"

#include "analysis/MusicalKey.h"
#include "faceplate/ScreenPalette.h"
#include "faceplate/Skins.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/TextFormat.h"
#include "platform/DesktopOpen.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace ovrinplayer
{
namespace
{
    // Visible and sortable only: the columns are neither resized, dragged nor hidden by the user.
    constexpr int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortable;

    struct Column
    {
        const char* name;
        int width, minimum, maximum;
    };

    // In column id order, from 1; the ids are the player's sort keys.
    constexpr Column columns[] = {
        { "#", 46, 30, 80 },
        { "TITLE", 420, 120, 2000 },
        { "ARTIST", 300, 80, 2000 },
        { "BPM", 70, 50, 120 },
        { "KEY", 110, 60, 160 },
        { "LUFS", 70, 50, 120 },
        { "TIME", 80, 50, 120 },
    };

    // Worked out on each call, so that reloadLook gets the colour of the palette then in force.
    juce::Colour thumbColour() { return screenPalette().dimText.withAlpha (0.45f); }
} // namespace

//==============================================================================
PlaylistDrawer::Look::Look()
    : headerFont (ovrin::screenFont (11.0f, false))
{
    setColour (juce::ScrollBar::thumbColourId, thumbColour());
    setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
}

void PlaylistDrawer::Look::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto& palette = screenPalette();
    g.fillAll (palette.headerBack);
    g.setColour (palette.rule);
    // A rule one pixel high along the bottom edge, over the background just filled.
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void PlaylistDrawer::Look::drawTableHeaderColumn (juce::Graphics& g,
                                                  juce::TableHeaderComponent&,
                                                  const juce::String& columnName,
                                                  int,
                                                  int width,
                                                  int height,
                                                  bool isMouseOver,
                                                  bool,
                                                  int flags)
{
    const auto& palette = screenPalette();
    g.setColour (isMouseOver ? palette.brightText : palette.dimText);
    g.setFont (headerFont);
    // Eight pixels are left free on both sides, as in paintCell, so that names line up with the
    // cells below.
    g.drawText (columnName, 8, 0, width - 16, height, juce::Justification::centredLeft, true);

    const bool forwards = (flags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (flags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (! forwards && ! backwards)
        return;

    // In a column 70 wide the arrow is centred on 56 and reaches from 52 to 60.
    const auto c = (float) width - 14.0f;
    const auto middle = (float) height / 2.0f;
    juce::Path arrow;

    // y grows downwards, so the tip at middle - 3 points up for an ascending sort.
    if (forwards)
        arrow.addTriangle (c - 4.0f, middle + 2.0f, c + 4.0f, middle + 2.0f, c, middle - 3.0f);
    else
        arrow.addTriangle (c - 4.0f, middle - 2.0f, c + 4.0f, middle - 2.0f, c, middle + 3.0f);

    g.fillPath (arrow);
}

//==============================================================================
PlaylistDrawer::PlaylistDrawer (Player& p, Skin& s)
    : player (p)
    , skin (s)
    , table ({}, nullptr)
    , cellFont (ovrin::screenFont (13.0f, false))
    , currentCellFont (ovrin::screenFont (13.0f, true))
    , messageFont (ovrin::screenFont (16.0f, false))
{
    JUCE_ASSERT_MESSAGE_THREAD

    setSize (drawerWidth, drawerHeight);
    // Set here and not in the initialiser list, so that the members are all built before the table
    // can call back.
    table.setModel (this);
    table.setLookAndFeel (&look);
    table.setRowHeight (rowHeight);
    table.setMultipleSelectionEnabled (true);
    table.setColour (juce::ListBox::backgroundColourId, screenPalette().screenBack);
    table.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    auto& header = table.getHeader();
    header.setStretchToFitActive (true);
    header.setPopupMenuActive (false);

    // Ids start at 1 because JUCE uses 0 for no column. KEY, at index 4, gets id 5, the number
    // that cellText and sortOrderChanged work with.
    for (int i = 0; i < (int) std::size (columns); ++i)
        header.addColumn (columns[i].name, i + 1, columns[i].width, columns[i].minimum, columns[i].maximum, columnFlags);

    table.setBounds (tableArea);
    addAndMakeVisible (table);

    // Comes last, as it recolours and repaints the table and header set up above.
    reloadLook();
}

PlaylistDrawer::~PlaylistDrawer()
{
    // The table holds a plain pointer to the look, which must be let go before either of them is
    // destroyed.
    table.setLookAndFeel (nullptr);
}

void PlaylistDrawer::reloadLook()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto stem = finishStem (skin.finish);
    // Has to come before the colours below are set, as they are read from the palette afterwards.
    applyFinish (skin.finish, stem);
    background = loadImage ("drawer-" + stem + ".jpg");
    // The scale may well be the same as before, and backgroundForScale would then go on giving the
    // old finish's picture.
    scaledBackground = {};
    scaledBackgroundScale = 0.0f;

    const auto& palette = screenPalette();
    table.setColour (juce::ListBox::backgroundColourId, palette.screenBack);
    look.setColour (juce::ScrollBar::thumbColourId, thumbColour());

    table.repaint();
    table.getHeader().repaint();
    repaint();
}

// To be called after the player's list or its order has changed. If the player no longer has a
// sort column, the header's arrow goes too, unless it stands for a click not yet dealt with.
void PlaylistDrawer::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& header = table.getHeader();

    // The header tells of a click only later, so an arrow other than the one last applied is a
    // sort still to come, which a change arriving meanwhile must not cancel.
    const bool showsApplied = header.getSortColumnId() == appliedSortColumn && header.isSortedForwards() == appliedSortForwards;

    if (player.getSortColumn() == SortColumn::none && header.getSortColumnId() != 0 && showsApplied)
    {
        // Noted before the header is told, so that the two agree. The header's later call with
        // column 0 is ignored by sortOrderChanged.
        appliedSortColumn = 0;
        appliedSortForwards = true;
        header.setSortColumnId (0, true);
    }

    // Makes the table ask for the number of rows again; the repaint is for rows whose contents
    // changed while their number did not.
    table.updateContent();
    table.repaint();
}

void PlaylistDrawer::scrollToCurrentRow()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto current = player.getCurrentIndex();

    // The index is negative when no track is current, and then nothing scrolls.
    if (juce::isPositiveAndBelow (current, (int) player.getPlaylist().size()))
        table.scrollToEnsureRowIsOnscreen (current);
}

//==============================================================================
const juce::Image& PlaylistDrawer::backgroundForScale (float pixelScale)
{
    // The picture has twice the drawer's resolution: shrinking it once per scale, rather than on
    // every paint, leaves a plain copy of pixels for each frame.
    if (! background.isValid() || ! std::isfinite (pixelScale) || pixelScale <= 0.0f || pixelScale > 4.0f)
        return background;

    // An exact comparison is enough, since the scale is stored as it came in; a different one
    // costs one more rescale.
    if (scaledBackgroundScale != pixelScale || ! scaledBackground.isValid())
    {
        const auto w = juce::roundToInt ((float) drawerWidth * pixelScale);
        const auto h = juce::roundToInt ((float) drawerHeight * pixelScale);

        // A very small scale can round a side to zero, which is no picture, so the full one is
        // used.
        if (w < 1 || h < 1)
            return background;

        scaledBackground = background.rescaled (w, h, juce::Graphics::highResamplingQuality);
        scaledBackgroundScale = pixelScale;
    }

    return scaledBackground;
}

void PlaylistDrawer::paint (juce::Graphics& g)
{
    if (! background.isValid())
        return;

    // The physical scale takes in the display's scaling and the component's transforms, so the
    // picture has as many pixels as the area it covers.
    const auto& image = backgroundForScale (g.getInternalContext().getPhysicalPixelScaleFactor());
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

// Runs after the table has painted, so that the message isn't hidden by the table's background and
// the glass lies on top of both.
void PlaylistDrawer::paintOverChildren (juce::Graphics& g)
{
    const auto area = table.getBounds().toFloat();

    if (player.getPlaylist().empty())
    {
        g.setColour (screenPalette().dimText);
        g.setFont (messageFont);
        g.drawText (emptyMessage, area, juce::Justification::centred, true);
    }

    ovrin::drawGlass (g, area);
}

//==============================================================================
int PlaylistDrawer::getNumRows()
{
    return (int) player.getPlaylist().size();
}

void PlaylistDrawer::paintRowBackground (juce::Graphics& g, int rowNumber, int, int height, bool rowIsSelected)
{
    const auto& palette = screenPalette();

    // Selection wins over the stripes, which fall on the second, fourth and further even rows
    // because numbering starts at 0.
    if (rowIsSelected)
        g.fillAll (palette.selectedRow);
    else if ((rowNumber & 1) != 0)
        g.fillAll (palette.oddRow);

    if (rowNumber == player.getCurrentIndex())
    {
        g.setColour (palette.screenAccent);
        // Three pixels wide, with three left free above and below: 18 high in a row of 24. It is
        // drawn on selected rows too.
        g.fillRect (0, 3, 3, height - 6);
    }
}

// An empty text means not known yet, and two dashes mean that the analysis ran but gave no usable
// value. paintCell draws nothing for an empty text.
juce::String PlaylistDrawer::cellText (const Track& t, int row, int columnId)
{
    switch (columnId)
    {
        case 1:
            return juce::String (row + 1);
        case 2:
            return t.unreadable ? t.title + "  (can't read)" : t.title;
        case 3:
            return t.artist;
        case 4:
            if (! t.analysed)
                return {};

            // NaN fails the comparison and infinity the second test, so both show as dashes.
            // 127.96 shows as 128.0.
            return t.bpm > 0.0f && std::isfinite (t.bpm) ? juce::String (t.bpm, 1) : juce::String ("--");
        case 5:
            if (! t.analysed)
                return {};

            // Keys are numbered 0 to 23; anything else counts as not found.
            return t.key >= 0 && t.key < 24 ? keyWheelCode (t.key) + "  " + keyName (t.key) : juce::String ("--");
        case 6:
            if (! t.analysed)
                return {};

            return t.lufs > -70.0f && std::isfinite (t.lufs) ? juce::String (t.lufs, 1) : juce::String ("--");
        case 7:
            return t.infoKnown ? ovrin::formatTime (t.seconds) : juce::String();
        default:
            return {};
    }
}

void PlaylistDrawer::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    const auto& list = player.getPlaylist();

    // The table can paint a row that the list has already lost, before updateContent has told it
    // so.
    if (! juce::isPositiveAndBelow (rowNumber, (int) list.size()))
        return;

    const auto& t = *list[(size_t) rowNumber];
    const auto text = cellText (t, rowNumber, columnId);

    if (text.isEmpty())
        return;

    const auto& palette = screenPalette();
    const bool current = rowNumber == player.getCurrentIndex();

    // The order matters: an unreadable track stays faint even when it is the current one.
    if (t.unreadable)
        g.setColour (palette.dimText.withAlpha (0.5f));
    else if (current)
        g.setColour (palette.brightText);
    else if (columnId == 2)
        g.setColour (palette.brightText.withAlpha (0.85f));
    else
        g.setColour (palette.dimText);

    g.setFont (current ? currentCellFont : cellFont);
    g.drawText (text, 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

//==============================================================================
void PlaylistDrawer::cellClicked (int rowNumber, int, const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! e.mods.isPopupMenu() || ! juce::isPositiveAndBelow (rowNumber, (int) player.getPlaylist().size()))
        return;

    // A right click outside the selection selects that row by itself; one inside it keeps the
    // selection, so that Remove takes all of it.
    if (! table.isRowSelected (rowNumber))
        table.selectRow (rowNumber);

    showMenu (createRowMenu (rowNumber), e);
}

void PlaylistDrawer::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    playRow (rowNumber);
}

void PlaylistDrawer::backgroundClicked (const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (e.mods.isPopupMenu() && ! player.getPlaylist().empty())
        showMenu (createBackgroundMenu(), e);
}

void PlaylistDrawer::deleteKeyPressed (int)
{
    removeSelectedRows();
}

void PlaylistDrawer::returnKeyPressed (int lastRowSelected)
{
    // The row may be out of range when nothing is selected, and playRow ignores it then.
    playRow (lastRowSelected);
}

juce::PopupMenu PlaylistDrawer::createRowMenu (int row)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& list = player.getPlaylist();
    juce::PopupMenu menu;

    // A row that is gone gives an empty menu.
    if (! juce::isPositiveAndBelow (row, (int) list.size()))
        return menu;

    // The menu outlives the moment it opened: it holds the track weakly and the drawer safely.
    const std::weak_ptr<Track> track = list[(size_t) row];
    const juce::Component::SafePointer<PlaylistDrawer> safe (this);

    menu.addItem ("Play", [safe, track] {
        if (safe != nullptr)
            safe->playTrack (track);
    });
    // Works on the selection and not on the clicked track, unlike the items above and below, which
    // hold on to the track.
    menu.addItem ("Remove", [safe] {
        if (safe != nullptr)
            safe->removeSelectedRows();
    });
    menu.addItem ("Show in folder", [safe, track] {
        if (safe != nullptr)
            safe->showInFolder (track);
    });
    menu.addSeparator();
    menu.addItem ("Clear playlist", [safe] {
        if (safe != nullptr)
            safe->player.clear();
    });
    return menu;
}

juce::PopupMenu PlaylistDrawer::createBackgroundMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const juce::Component::SafePointer<PlaylistDrawer> safe (this);
    juce::PopupMenu menu;
    menu.addItem ("Clear playlist", [safe] {
        if (safe != nullptr)
            safe->player.clear();
    });
    return menu;
}

void PlaylistDrawer::showMenu (juce::PopupMenu menu, const juce::MouseEvent& e)
{
    const auto at = e.getScreenPosition();
    // Returns at once, and the chosen item's function runs later. The area of one pixel puts the
    // menu at the point of the click, wherever the mouse has gone since.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }));
}

void PlaylistDrawer::playRow (int row)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (juce::isPositiveAndBelow (row, (int) player.getPlaylist().size()))
        player.playIndex (row);
}

// Looks the track up when the item is chosen: if a sort moved it from row 3 to row 7 while the
// menu was open, row 7 is played. A track that was removed does nothing.
void PlaylistDrawer::playTrack (const std::weak_ptr<Track>& track)
{
    if (const auto t = track.lock())
        if (const auto index = player.indexOf (t); index >= 0)
            player.playIndex (index);
}

void PlaylistDrawer::removeSelectedRows()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The selection of this moment, which may differ from the one when a menu opened.
    const auto rows = table.getSelectedRows();
    // Deselected before the rows go, or the selection would pass to the tracks that move up into
    // their places. rows is a copy and keeps what was selected.
    table.deselectAllRows();

    if (! rows.isEmpty())
        player.removeRows (rows);
}

void PlaylistDrawer::showInFolder (const std::weak_ptr<Track>& track)
{
    // A track no longer listed is gone for the user too, even while something still holds it.
    const auto t = track.lock();

    if (t == nullptr || player.indexOf (t) < 0)
        return;

    // Never through a shell: a folder's name is only a name.
    platform::openOnDesktop (t->file.getParentDirectory().getFullPathName());
}

//==============================================================================
void PlaylistDrawer::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Column 0: the header's arrow was taken away, the order stays.
    if (newSortColumnId == 0)
        return;

    const auto& list = player.getPlaylist();
    const auto size = (int) list.size();
    const auto selected = table.getSelectedRows();

    // The pointers serve to recognise tracks and are not followed, so they need not keep them
    // alive.
    std::unordered_set<const Track*> kept;
    kept.reserve ((size_t) std::min (selected.size(), size));
    // Ends up as the selected track furthest down the list before the sort, since the ranges come
    // in ascending order.
    const Track* last = nullptr;

    for (const auto& range : selected.getRanges())
        for (int i = std::max (range.getStart(), 0); i < std::min (range.getEnd(), size); ++i)
            kept.insert (last = list[(size_t) i].get());

    // Set before the sort, so that a refresh it sets off finds the header's arrow already applied.
    appliedSortColumn = newSortColumnId;
    appliedSortForwards = isForwards;
    player.sortBy ((SortColumn) newSortColumnId, isForwards);

    // The kept tracks' new rows as runs, without the last track, which is selected on its own
    // below so that it is scrolled into view and anchors the next shift-click.
    std::vector<juce::Range<int>> runs;
    int lastRow = -1;

    // list refers to the player's own list, so this pass sees the new order.
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto* t = list[(size_t) i].get();

        if (kept.count (t) == 0)
            continue;

        if (t == last)
        {
            lastRow = i;
            continue;
        }

        // A run ends one past its last row, so a row equal to that end extends it.
        if (! runs.empty() && runs.back().getEnd() == i)
            runs.back().setEnd (i + 1);
        else
            runs.emplace_back (i, i + 1);
    }

    // Adding ranges one by one sorts the whole set each time; cutting the gaps out of one span in
    // ascending order only ever splits its last range, so a scattered selection costs linear time.
    juce::SparseSet<int> rows;

    if (! runs.empty())
    {
        // If rows 2, 3, 4 and 9 are to be selected and 3 is the last track's, the runs are 2, 4
        // and 9. The span from 2 to 9 loses 3 and then 5 to 8, and row 3 is selected further down.
        rows.addRange ({ runs.front().getStart(), runs.back().getEnd() });

        for (size_t r = 1; r < runs.size(); ++r)
            rows.removeRange ({ runs[r - 1].getEnd(), runs[r].getStart() });
    }

    table.deselectAllRows();
    // Sent without a notification, as the same tracks are selected as before.
    table.setSelectedRows (rows, juce::dontSendNotification);

    if (lastRow >= 0)
        table.selectRow (lastRow, false, false);
}
} // namespace ovrinplayer
