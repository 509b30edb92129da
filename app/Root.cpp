/*
 * Holds the player's panel, the drawer below it and two overlays, and fits them into whatever size
 * the component has. The children are laid out in a fixed design space 1280 wide, and one
 * transform scales and centres them. Player changes come in through player.onChange and repaint
 * what shows them; keys, drops and the file chooser go out as calls on the player, the engine or
 * the panel. Opening the drawer changes the design's height, which the owner hears of through
 * onSizeChanged.
 */
#include "Root.h"

#include "app/App.h"
#include "decoding/OpenAudioReader.h"

namespace ovrinplayer
{
const juce::Colour Root::background { 16, 16, 18 };

Root::Root (Player& p, Skin& s)
    : player (p)
    , skin (s)
    , panel (p, s)
    , drawer (p, s)
    // A snapshot checks for no update.
    , updater (OVRIN_PRODUCT_NAME, OVRIN_VERSION_STRING, ! snapshotMode.load())
{
    // Being opaque obliges paint to fill the whole area, including the margins that the scaled
    // design leaves free.
    setOpaque (true);
    addAndMakeVisible (panel);
    addChildComponent (drawer);
    drawer.setTopLeftPosition (0, 636);

    panel.onOpenRequest = [this] { openFiles(); };
    panel.onDrawerToggle = [this] { setDrawerOpen (! drawerOpen); };
    // The drawer reloads its look before the owner is told, so the owner's callback finds both on
    // the new skin.
    panel.onSkinChanged = [this] {
        drawer.reloadLook();

        if (onSkinChanged != nullptr)
            onSkinChanged();
    };
    panel.onInfoRequest = [this] { showInfo(); };
    info.setLook (&formLook);

    updater.look = &formLook;
    updater.setLookAndFeel (&formLook);
    updater.linkButton.setLookAndFeel (&formLook);
    updater.getInstallButton().setToggleState (true, juce::dontSendNotification);
    updater.hostName = "Ovrin Music Player";
    updater.restartLabel = "RESTART THE PLAYER";
    updater.linkButton.getProperties().set ("ovrinLink", 13.0);
    updater.linkButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // In the panel's own coordinates, as the button becomes the panel's child and scales with it.
    updater.linkButton.setBounds (834, 17, 148, 22);

    // An update installs into the package's folder, so a copy run from anywhere else offers none.
    if (isStandardInstall())
        panel.addChildComponent (updater.linkButton);

    addChildComponent (updater);
    addChildComponent (info);

    // Takes the player's single change callback. MediaRemote::attach later wraps this one and
    // calls it first, so it must be set before that.
    player.onChange = [this] {
        panel.wake();
        panel.getInfoScreen().repaint();
        panel.getDialScreen().repaint();
        // The lamps and the "1" mark.
        panel.repaint (526, 493, 228, 158);
        drawer.refresh();
    };

    setWantsKeyboardFocus (true);
    // Comes last because it runs resized and so layOut, which places the children set up above.
    setSize (1280, 636);
}

bool Root::isStandardInstall (const juce::File& programFile)
{
    // The program must lie directly in the install folder; a copy in a subfolder does not count.
    return programFile.getParentDirectory() == juce::File (OVRIN_INSTALL_FOLDER);
}

Root::~Root()
{
    // The callback captures this object, so it must not outlive it. Clearing it also releases a
    // MediaRemote that joined it.
    player.onChange = nullptr;
    chooser.reset();
}

void Root::setDrawerOpen (bool open)
{
    drawerOpen = open;
    drawer.setVisible (open);

    // A negative index means no current track, so there is no row to scroll to.
    if (open && player.getCurrentIndex() >= 0)
        drawer.scrollToCurrentRow();

    // Laid out again here, since the design's height changes even when the component's own size
    // does not. If onSizeChanged then leads to a resize, resized repeats it.
    layOut();
    repaint();

    if (onSizeChanged != nullptr)
        onSizeChanged();
}

void Root::showInfo()
{
    info.setVisible (true);
    info.toFront (true);
}

void Root::reloadLook()
{
    drawer.reloadLook();
}

void Root::openFiles()
{
    // The extensions mp3 and wav give "*.mp3;*.wav".
    const auto wildcard = "*." + audioFileExtensions().joinIntoString (";*.");
    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // answer comes.
    chooser = std::make_unique<juce::FileChooser> ("Open music", juce::File(), wildcard, true, false, this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::Component::SafePointer<Root> (this)] (const juce::FileChooser& fc) {
                              juce::StringArray paths;

                              for (const auto& f : fc.getResults())
                                  paths.add (f.getFullPathName());

                              // The answer may come after the root has gone, hence the safe
                              // pointer. Cancelling gives no paths and changes nothing.
                              if (safe != nullptr && ! paths.isEmpty())
                                  safe->player.addFiles (paths, true);
                          });
}

juce::AffineTransform Root::designTransform() const
{
    const auto w = (float) getWidth(), h = (float) getHeight(), design = (float) designHeight();
    // The smaller ratio wins, so the design fits whole, and the rest is split evenly. With a
    // design height of 636, a 1280 by 700 component gets scale 1 and a margin of 32 above and
    // below.
    const float s = juce::jmin (h / design, w / 1280.0f);

    return juce::AffineTransform::scale (s).translated ((w - 1280.0f * s) / 2.0f, (h - design * s) / 2.0f);
}

void Root::resized()
{
    layOut();
}

void Root::layOut()
{
    const auto transform = designTransform();
    panel.setTransform (transform);
    drawer.setTransform (transform);
    // The overlays cover the whole design space.
    for (auto* overlay : std::initializer_list<juce::Component*> { &info, &updater })
    {
        // Set on each layout, because the design's height depends on the drawer.
        overlay->setBounds (0, 0, 1280, designHeight());
        overlay->setTransform (transform);
    }
}

void Root::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

bool Root::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // The shortcuts below compare modifiers exactly, so a held mouse button is removed first;
    // Ctrl+Shift+O does not match Ctrl+O.
    const auto mods = key.getModifiers().withoutMouseButtons();
    // Upper case makes the letter match whichever case the key code carries.
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    auto& engine = player.getEngine();
    panel.wake();

    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::playKey)
        player.playPause();
    else if (code == juce::KeyPress::stopKey)
        player.stop();
    else if (code == juce::KeyPress::fastForwardKey)
        player.next();
    else if (code == juce::KeyPress::rewindKey)
        player.previous();
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey)
    {
        engine.seek (player.position() + (code == juce::KeyPress::rightKey ? 5.0 : -5.0));

        // A jump is a change for whoever follows the player (the desktop's media controls),
        // paused too, when nothing else would tell them.
        if (player.onChange != nullptr)
            player.onChange();
    }
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        panel.setVolume (engine.getVolume() + (code == juce::KeyPress::upKey ? 0.05f : -0.05f));
    else if (letter == 'O' && mods == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier))
        openFiles();
    else if (letter == 'L' && mods == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier))
        setDrawerOpen (! drawerOpen);
    else
        return false;

    // True marks the key as used; the false above lets an unknown key travel on to the parent
    // component.
    return true;
}

bool Root::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void Root::filesDropped (const juce::StringArray& paths, int, int)
{
    // A drop onto a playing player only adds.
    player.addFiles (paths, ! player.getEngine().isActive());
}
} // namespace ovrinplayer
