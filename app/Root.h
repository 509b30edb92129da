#pragma once

#include "drawer/PlaylistDrawer.h"
#include "faceplate/Panel.h"
#include "faceplate/Skin.h"
#include "look/HeatFormLook.h"
#include "look/Info.h"
#include "player/Player.h"
#include "updater/Updater.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ovrinplayer
{
/** The window's content: lays out the faceplate, the playlist drawer below it and the about
    card over both in a design space 1280 wide and 636 high, 966 with the drawer open, scaled as a
    whole and centred; takes dropped files anywhere and handles the keyboard.
*/
class Root : public juce::Component,
             public juce::FileDragAndDropTarget
{
public:
    Root (Player& player, Skin& skin);
    ~Root() override;

    void setDrawerOpen (bool open);
    /** The about card over the whole window, in front. */
    void showInfo();
    /** The drawer takes the look of the current finish. */
    void reloadLook();
    /** The "Open music" dialog; the chosen files are added and the first plays. */
    void openFiles();

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** The design height for the drawer's state. */
    int designHeight() const noexcept { return drawerOpen ? 966 : 636; }
    /** The transform from design space to the root's own pixels. */
    juce::AffineTransform designTransform() const;

    Panel& getPanel() noexcept { return panel; }
    ovrin::Info& getInfo() noexcept { return info; }
    PlaylistDrawer& getDrawer() noexcept { return drawer; }
    ovrin::Updater& getUpdater() noexcept { return updater; }

    /** True when the program file lies in the folder the package installs into. */
    static bool isStandardInstall (const juce::File& programFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    static const juce::Colour background;

    /** Set by the window: re-apply the scale after the design height changed. */
    std::function<void()> onSizeChanged;
    /** Set by the application: the faceplate finish or meter style changed. */
    std::function<void()> onSkinChanged;
    bool drawerOpen = false;

private:
    void layOut();

    Player& player;
    Skin& skin;
    Panel panel;
    PlaylistDrawer drawer;
    // Before the overlays, which draw with it to their end.
    ovrin::HeatFormLook formLook;
    ovrin::Info info { OVRIN_PRODUCT_NAME, OVRIN_VERSION_STRING };
    ovrin::Updater updater;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Root)
};
} // namespace ovrinplayer
