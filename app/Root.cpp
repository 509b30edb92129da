#include "Root.h"

#include "decoding/OpenAudioReader.h"

namespace ovrinplayer
{
const juce::Colour Root::background { 16, 16, 18 };

Root::Root (Player& p, Skin& s)
    : player (p)
    , skin (s)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setSize (1280, 636);
    player.onChange = [this] { repaint(); };
}

Root::~Root()
{
    player.onChange = nullptr;
    chooser.reset();
}

void Root::setDrawerOpen (bool open)
{
    drawerOpen = open;
    repaint();

    if (onSizeChanged != nullptr)
        onSizeChanged();
}

void Root::openFiles()
{
    const auto wildcard = "*." + audioFileExtensions().joinIntoString (";*.");
    chooser = std::make_unique<juce::FileChooser> ("Open music", juce::File(), wildcard, true, false, this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = juce::Component::SafePointer<Root> (this)] (const juce::FileChooser& fc) {
                              juce::StringArray paths;

                              for (const auto& f : fc.getResults())
                                  paths.add (f.getFullPathName());

                              if (safe != nullptr && ! paths.isEmpty())
                                  safe->player.addFiles (paths, true);
                          });
}

void Root::paint (juce::Graphics& g)
{
    g.fillAll (background);

    if (getWidth() <= 0)
        return;

    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / 1280.0f));

    const juce::Colour text (0xffd8d4cc), dim (0xff8a867e), highlight (0xff3a3020);
    const auto current = player.currentTrack();

    g.setColour (text);
    g.setFont (juce::Font (34.0f, juce::Font::bold));
    g.drawText (current != nullptr ? current->title : juce::String ("Drop music here"), 48, 40, 1184, 44, juce::Justification::centredLeft, true);
    g.setColour (dim);
    g.setFont (juce::Font (24.0f));
    g.drawText (current != nullptr ? current->artist : juce::String(), 48, 88, 1184, 32, juce::Justification::centredLeft, true);

    const auto& playlist = player.getPlaylist();
    const int rowHeight = 26, top = 150;
    const int rows = juce::jmax (0, (designHeight() - top - 16) / rowHeight);
    const int first = juce::jlimit (0, juce::jmax (0, (int) playlist.size() - rows), player.getCurrentIndex() - rows / 2);

    g.setFont (juce::Font (18.0f));

    for (int i = first; i < juce::jmin ((int) playlist.size(), first + rows); ++i)
    {
        const auto& t = *playlist[(size_t) i];
        const int y = top + (i - first) * rowHeight;

        if (i == player.getCurrentIndex())
        {
            g.setColour (highlight);
            g.fillRect (40, y, 1200, rowHeight);
        }

        g.setColour (i == player.getCurrentIndex() ? text : dim);
        const auto line = t.artist.isEmpty() ? t.title : t.title + "  -  " + t.artist;
        g.drawText (juce::String (i + 1) + ".  " + line, 48, y, 1184, rowHeight, juce::Justification::centredLeft, true);
    }
}

bool Root::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers().withoutMouseButtons();
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    auto& engine = player.getEngine();

    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::playKey)
        player.playPause();
    else if (code == juce::KeyPress::stopKey)
        player.stop();
    else if (code == juce::KeyPress::fastForwardKey)
        player.next();
    else if (code == juce::KeyPress::rewindKey)
        player.previous();
    else if (code == juce::KeyPress::rightKey)
        engine.seek (player.position() + 5.0);
    else if (code == juce::KeyPress::leftKey)
        engine.seek (player.position() - 5.0);
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        engine.setVolume (engine.getVolume() + (code == juce::KeyPress::upKey ? 0.05f : -0.05f));
        player.markChanged();
    }
    else if (letter == 'O' && mods == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier))
        openFiles();
    else if (letter == 'L' && mods == juce::ModifierKeys (juce::ModifierKeys::ctrlModifier))
        setDrawerOpen (! drawerOpen);
    else
        return false;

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
