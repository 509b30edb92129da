#pragma once

#include "faceplate/Skin.h"
#include "player/Player.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ovrinplayer
{
/** The drawer under the faceplate: the playlist as a table of seven sortable columns, with menus
    to play, remove and show tracks, tinted by the faceplate finish. It reads the player's playlist
    on every paint and turns clicks and keys into player operations. Message thread only.
*/
class PlaylistDrawer : public juce::Component,
                       public juce::TableListBoxModel
{
public:
    /** The table's header look and its scrollbar colours, from the screen palette. */
    class Look : public juce::LookAndFeel_V4
    {
    public:
        Look();

        void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
        void drawTableHeaderColumn (juce::Graphics&,
                                    juce::TableHeaderComponent&,
                                    const juce::String& columnName,
                                    int columnId,
                                    int width,
                                    int height,
                                    bool isMouseOver,
                                    bool isMouseDown,
                                    int columnFlags) override;

    private:
        juce::Font headerFont;
    };

    PlaylistDrawer (Player& player, Skin& skin);
    ~PlaylistDrawer() override;

    /** Re-reads the picture and the colours of the skin's finish; call after the finish changed. */
    void reloadLook();

    /** Shows the playlist as it now is; call on every change notification of the player. A sort
        arrow the playlist no longer follows is taken away, but not one the user just clicked.
    */
    void refresh();

    /** Scrolls the current track's row into view, if there is a current track. */
    void scrollToCurrentRow();

    juce::TableListBox& getTable() noexcept { return table; }
    const juce::Image& getBackground() const noexcept { return background; }

    /** The menu of a right-click on a row: empty for a row outside the playlist. */
    juce::PopupMenu createRowMenu (int row);
    /** The menu of a right-click on the list below the rows. */
    juce::PopupMenu createBackgroundMenu();

    /** The text of one cell of a track at a row. */
    static juce::String cellText (const Track& track, int row, int columnId);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    static constexpr int drawerWidth = 1280;
    static constexpr int drawerHeight = 330;
    static constexpr int rowHeight = 22;
    static inline const juce::Rectangle<int> tableArea { 44, 24, 1192, 282 };
    static inline const juce::String emptyMessage { "DROP MUSIC FILES OR FOLDERS HERE, OR PRESS OPEN" };

private:
    void playRow (int row);
    void playTrack (const std::weak_ptr<Track>& track);
    void removeSelectedRows();
    void showInFolder (const std::weak_ptr<Track>& track);
    static void showMenu (juce::PopupMenu menu, const juce::MouseEvent& e);
    /** The background at the pixel scale of the context, made again when either changes. */
    const juce::Image& backgroundForScale (float pixelScale);

    Player& player;
    Skin& skin;
    Look look;
    juce::TableListBox table;
    juce::Image background;

    juce::Image scaledBackground;
    float scaledBackgroundScale = 0.0f;
    // The sort last handed to the player: an arrow showing anything else is a click on its way.
    int appliedSortColumn = 0;
    bool appliedSortForwards = true;
    juce::Font cellFont, currentCellFont, messageFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistDrawer)
};
} // namespace ovrinplayer
