/*
 * Runs the update notice on the message thread: the worker posts manifest text or an install
 * result, and the handlers turn these into the strings, colours and button states that paint()
 * draws. An accepted manifest supplies the address and hash that startInstall() passes to a new
 * worker, so it has to come before an install. The title, panel and notes field are cached in one
 * image, which is emptied when the title or layout changes. The busy flag lasts from the install
 * click to its result and blocks a second start.
 */
#include "Updater.h"

#include "ProgramVersion.h"
#include "UpdateManifest.h"
#include "UpdaterWorker.h"

#include "look/Fonts.h"
#include "look/FormLook.h"
#include "look/Palette.h"

namespace ovrin
{
namespace
{
    // Where a plug-in bundle's file would install when it runs from a bundle outside the common one.
    juce::File otherInstallLocation (const juce::File& m, const juce::File& commonFiles)
    {
        // For X/Foo.vst3/Contents/arch/Foo.vst3 these are the arch folder, then Contents, then the
        // outer Foo.vst3. A module not laid out like this has no other location.
        const auto a = m.getParentDirectory();
        const auto c = a.getParentDirectory();
        const auto b = c.getParentDirectory();

        if (! b.hasFileExtension ("vst3") || c.getFileName() != "Contents")
            return {};

        const auto location = commonFiles.getChildFile ("VST3").getChildFile (b.getFileName()).getChildFile ("Contents").getChildFile (a.getFileName()).getChildFile (m.getFileName());
        // A module already in the common folder also gives an empty file, so callers need one test
        // for "no other copy to care about".
        return location == m ? juce::File() : location;
    }

    juce::File commonFilesFolder()
    {
        const auto env = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});
        return juce::File::createFileWithoutCheckingPath (env.isNotEmpty() ? env : "C:\\Program Files\\Common Files");
    }
} // namespace

Updater::Updater (juce::String name, juce::String runningVersion, bool checkNow)
    : productName (std::move (name))
    , version (std::move (runningVersion))
{
    linkButton.setVisible (false);
    linkButton.setToggleState (true, juce::dontSendNotification);
    linkButton.setWantsKeyboardFocus (false);
    linkButton.setMouseClickGrabsKeyboardFocus (false);
    linkButton.onClick = [this] {
        setVisible (true);
        toFront (true);
        repaint();
    };

    addAndMakeVisible (installButton);
    addAndMakeVisible (laterButton);
    installButton.onClick = [this] { startInstall(); };
    laterButton.onClick = [this] { setVisible (false); };

    setVisible (false);

    // Comes last because the worker starts its thread at once. Check mode uses neither the address
    // nor the hash, so both are empty.
    if (checkNow)
        worker = std::make_unique<Worker> (*this, Worker::checkMode, juce::String(), juce::String());
}

Updater::~Updater()
{
    // Cancels a running download and waits for the thread before the rest is torn down. The
    // look-and-feels are then detached, as JUCE expects no component to still refer to one when it
    // is destroyed.
    worker.reset();
    setLookAndFeel (nullptr);
    linkButton.setLookAndFeel (nullptr);
}

void Updater::onManifest (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto running = ownModuleFile();
    // Read from the file on disk, so it can be newer than the version this running instance was
    // given.
    const auto installedVersion = fileVersion (running);
    otherInstall = otherInstallLocation (running, commonFilesFolder());

    const auto r = parseManifest (text, productName, version);

    // A rejected manifest is dropped silently: the link button stays hidden and the address and
    // hash are left as they were.
    if (! r.ok)
        return;

    newVersion = r.version;
    url = r.url;
    sha256 = r.sha256;
    notes = r.notes;
    const auto otherVersion = otherInstall != juce::File() ? fileVersion (otherInstall) : juce::String();

    // Three levels up from the module is its bundle. That holds only for the bundle layout, so
    // otherHint is used only where otherInstall is set.
    const auto bundle = running.getParentDirectory().getParentDirectory().getParentDirectory();
    const auto otherHint = "Your DAW loads " + productName + " from " + bundle.getParentDirectory().getFullPathName()
                           + ": delete " + bundle.getFileName() + " there and rescan your plugins, or it stays on version "
                           + version + ".";

    // With 1.2.0 running, and 1.3.0 both on disk and in the manifest, nothing is left to download
    // and only a restart is needed. An equal version therefore counts as installed.
    if (installedVersion.isNotEmpty() && compareVersions (installedVersion, newVersion) >= 0)
    {
        title = "UPDATE INSTALLED";
        linkButton.setButtonText (restartLabel);
        showFinal ("Version " + installedVersion + " is installed: restart " + hostName + " to use it.");
    }
    else if (otherVersion.isNotEmpty() && compareVersions (otherVersion, newVersion) >= 0)
    {
        // The common folder has the update but the host loads this older bundle, so a restart
        // alone would not help and the hint says what to delete.
        title = "UPDATE INSTALLED";
        linkButton.setButtonText ("UPDATE INSTALLED");
        hint = otherHint;
        showFinal ("Version " + otherVersion + " is installed, in another folder.");
    }
    else
    {
        linkButton.setButtonText ("UPDATE " + newVersion);

        // Warns before the install that it won't replace the running bundle. Four levels up from
        // the target file is the VST3 folder.
        if (otherInstall != juce::File())
            hint = "The update installs to "
                   + otherInstall.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName()
                   + ". " + otherHint;
    }

    linkButton.setVisible (true);
    backdrop = {};
    repaint();
}

void Updater::startInstall()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (busy)
        return;

    busy = true;
    installButton.setEnabled (false);
    status = "Downloading...";
    statusColour = palette.muted;
    repaint();

    // The old worker is ended before the new one is built. Assigning directly would construct the
    // new one first and let two threads overlap.
    worker.reset();
    worker = std::make_unique<Worker> (*this, Worker::installMode, url, sha256);
}

void Updater::onInstallerStarting()
{
    JUCE_ASSERT_MESSAGE_THREAD

    status = "Installing... (allow it in the Windows prompt)";
    statusColour = palette.muted;
    repaint();
}

void Updater::onInstallResult (const juce::String& result)
{
    JUCE_ASSERT_MESSAGE_THREAD

    busy = false;

    if (result.isNotEmpty())
    {
        // Re-enabled so the user can retry; the address and hash from the manifest are still held.
        installButton.setEnabled (true);
        status = result;
        statusColour = palette.alert;
        repaint();
        return;
    }

    title = "UPDATE INSTALLED";
    linkButton.setVisible (false);
    backdrop = {};

    // The running bundle was not replaced in this case, so no restart is suggested; the hint set
    // by onManifest() stays on the card.
    if (otherInstall != juce::File())
        showFinal ("Version " + newVersion + " is installed, in another folder.");
    else
        showFinal ("Updated to " + newVersion + "! Restart " + hostName + " to use it.");
}

void Updater::showFinal (const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    installButton.setVisible (false);
    laterButton.setButtonText ("CLOSE");
    // Called directly because the size hasn't changed. It must follow hiding the install button,
    // since the layout then moves the other button to the right edge, and it also empties the
    // backdrop.
    resized();
    status = message;
    statusColour = palette.accent;
    repaint();
}

juce::String Updater::getHeaderLine() const
{
    return productName + " " + newVersion + "   (running: " + version + ")";
}

juce::String Updater::getNotesText() const
{
    return notes.isEmpty() ? juce::String ("Improvements and fixes.") : notes;
}

void Updater::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto cardWidth = juce::jmax (0.0f, juce::jmin (w - 40.0f, 560.0f));
    cardBounds = { std::floor ((w - cardWidth) / 2.0f), std::floor ((h - 300.0f) / 2.0f), cardWidth, 300.0f };

    const auto contentX = cardBounds.getX() + 30.0f;
    const auto contentWidth = juce::jmax (0.0f, cardWidth - 60.0f);
    const auto buttonsY = cardBounds.getBottom() - 24.0f - 36.0f;
    // The install button takes its width first and the other gets what remains. A content width of
    // 500 gives 120 and 110; a width of 150 gives 120 and 18.
    const auto installWidth = juce::jmin (contentWidth, 120.0f);
    const auto laterWidth = juce::jmax (0.0f, juce::jmin (contentWidth - installWidth - 12.0f, 110.0f));
    const juce::Rectangle<float> install (contentX + contentWidth - installWidth, buttonsY, installWidth, 36.0f);
    const juce::Rectangle<float> later (install.getX() - 12.0f - laterWidth, buttonsY, laterWidth, 36.0f);

    installButton.setBounds (install.toNearestInt());
    laterButton.setBounds (installButton.isVisible() ? later.toNearestInt()
                                                     : later.withX (install.getRight() - laterWidth).toNearestInt());

    notesBounds = { contentX, cardBounds.getY() + 84.0f, contentWidth, juce::jmax (0.0f, buttonsY - 16.0f - (cardBounds.getY() + 84.0f)) };
    // Measured from the later button's place beside INSTALL, even when INSTALL is hidden. At full
    // card width that is 500 - 120 - 12 - 110 - 2 = 256.
    statusBounds = { contentX, buttonsY, juce::jmax (0.0f, later.getX() - contentX - 2.0f), 36.0f };
    backdrop = {};
}

void Updater::renderBackdrop (float scale)
{
    const auto pw = juce::roundToInt ((float) getWidth() * scale);
    const auto ph = juce::roundToInt ((float) getHeight() * scale);
    // Sized in physical pixels for sharp output, and at least 1 by 1 so the image is valid for an
    // empty component.
    backdrop = juce::Image (juce::Image::ARGB, juce::jmax (1, pw), juce::jmax (1, ph), true);

    if (look == nullptr)
        return;

    juce::Graphics g (backdrop);
    g.addTransform (juce::AffineTransform::scale (scale));
    look->drawPanel (g, getLocalBounds().toFloat(), cardBounds);
    look->drawTitle (g, title, { cardBounds.getX(), cardBounds.getY() + 8.0f, cardBounds.getWidth(), 40.0f }, juce::Justification::centred);
    look->drawField (g, notesBounds.expanded (6.0f));
}

void Updater::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // A changed display scale also triggers a rebuild. The rounding must match renderBackdrop(),
    // or the sizes could differ and every paint would redraw the image.
    if (backdrop.isNull() || backdrop.getWidth() != juce::roundToInt ((float) getWidth() * scale)
        || backdrop.getHeight() != juce::roundToInt ((float) getHeight() * scale))
        renderBackdrop (scale);

    g.drawImage (backdrop, getLocalBounds().toFloat());

    auto colour = [this] (juce::Colour c) { return look != nullptr ? look->formColour (c) : c; };

    g.setFont (textFont (18.0f));
    g.setColour (colour (palette.accent));
    g.drawText (getHeaderLine(),
                juce::Rectangle<float> (cardBounds.getX() + 30.0f, cardBounds.getY() + 50.0f, juce::jmax (cardBounds.getWidth() - 60.0f, 0.0f), 24.0f),
                juce::Justification::centred,
                true);

    auto inner = notesBounds.reduced (6.0f);

    if (hint.isNotEmpty())
    {
        // At full height the field is 140 high and 128 inside, so the hint gets min (64, 68) = 64.
        // Removing that strip from inner keeps the notes from running into it.
        const auto hintHeight = juce::jmin (inner.getHeight() / 2.0f, 68.0f);
        g.setFont (blurbFont (13.0f));
        g.setColour (colour (palette.alert));
        g.drawFittedText (hint, inner.removeFromBottom (hintHeight).toNearestInt(), juce::Justification::bottomLeft, 4, 0.9f);
    }

    g.setFont (blurbFont (14.0f));
    g.setColour (colour (palette.ink));
    g.drawFittedText (getNotesText(), inner.toNearestInt(), juce::Justification::topLeft, 6);

    g.setFont (textFont (16.0f));
    g.setColour (colour (statusColour));
    g.drawFittedText (status, statusBounds.toNearestInt(), juce::Justification::centredLeft, 1, 0.85f);
}

void Updater::mouseDown (const juce::MouseEvent& e)
{
    if (cardBounds.contains (e.position))
        return;

    // During an install the card stays up, so its progress and result remain in view.
    if (! busy)
        setVisible (false);
}
} // namespace ovrin
