#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ovrin
{
class FormLook;

/** The update notice: a link button for the faceplate, shown when a signed newer version exists,
    and a card over the whole design space with the new version, its notes, a status line and
    INSTALL and LATER. It checks the manifest itself when constructed with checkNow set.
*/
class Updater : public juce::Component
{
public:
    class Worker;

    Updater (juce::String productName, juce::String version, bool checkNow = true);
    ~Updater() override;

    /** The fetched manifest's text (message thread). */
    void onManifest (const juce::String& text);

    /** The install worker's outcome: empty for success, otherwise the message (message thread). */
    void onInstallResult (const juce::String& result);

    /** The install worker is about to start the installer (message thread). */
    void onInstallerStarting();

    /** INSTALL: downloads and runs the installer unless that already runs. */
    void startInstall();

    void showFinal (const juce::String& message);

    juce::String getStatus() const { return status; }
    juce::String getTitle() const { return title; }
    juce::String getHeaderLine() const;
    juce::String getNotesText() const;
    bool isBusy() const { return busy; }
    juce::TextButton& getInstallButton() { return installButton; }
    juce::TextButton& getLaterButton() { return laterButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::TextButton linkButton { "UPDATE" };
    FormLook* look = nullptr;
    juce::String hostName { "your DAW" };
    juce::String restartLabel { "RESTART DAW" };

private:
    void renderBackdrop (float scale);

    juce::String productName, version;
    juce::String title { "UPDATE AVAILABLE" };
    juce::String newVersion, url, sha256, notes;
    juce::TextButton installButton { "INSTALL" }, laterButton { "LATER" };
    juce::Rectangle<float> cardBounds, notesBounds, statusBounds;
    juce::String status, hint;
    juce::File otherInstall;
    juce::Colour statusColour { 0xff8a8a8a };
    bool busy = false;
    std::unique_ptr<Worker> worker;
    juce::Image backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Updater)
};
} // namespace ovrin
