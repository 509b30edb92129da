#pragma once

#include "app/MainWindow.h"
#include "app/OpenBatch.h"
#include "app/QuitSignals.h"
#include "app/Root.h"
#include "faceplate/Skin.h"
#include "platform/LifetimeToken.h"
#include "platform/SingleInstance.h"
#include "player/Player.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>

namespace ovrinplayer
{
/** Set once while the application starts: the process renders snapshots and checks for no updates. */
extern std::atomic<bool> snapshotMode;

/** The application object: owns the settings, the player, the faceplate choice, the root
    component and the window; starts and stops them in order, keeps the program to one instance
    and takes files from its command line and from later launches.
*/
class App : public juce::JUCEApplication
{
public:
    App();
    ~App() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** Queues paths for the player; arrivals less than 300 ms apart are handed over as one batch. */
    void queueOpen (const juce::StringArray& arguments, bool allowRelative);
    /** The arguments of a later launch, already split: queued (absolute paths only) and the window
        brought forward.
    */
    void openFromAnotherInstance (const juce::StringArray& arguments);
    /** This application's keys: "finish", "vu", "drawer", "scale", "x", "y". */
    void writeSettings (juce::PropertiesFile& props);

    //==============================================================================
    /** "Ovrin Music Player 0.1.2". */
    static juce::String versionText();
    /** What --help prints. */
    static juce::String usageText();

    /** "--snapshot" followed by a file name ending in ".png" in any letter case. */
    static bool isSnapshotCommandLine (const juce::StringArray& args);

    /** The full paths of the arguments that name existing files or folders, in order. */
    static juce::StringArray filterOpenArguments (const juce::StringArray& arguments, bool allowRelative);

    /** The user's configuration folder's child "Ovrin Music Player": settings, playlist and cache. */
    static juce::File dataFolder();
    static juce::File settingsFile();
    /** The settings file exists but is not XML the framework's parser may be given (a damaged or
        foreign file could make it read past its buffer).
    */
    static bool isDamagedSettings (const juce::File& file);
    static juce::PropertiesFile::Options settingsOptions();

    /** The scale that fits the window with its drawer onto a work area, at most 1; 1 without one. */
    static float fittedScale (std::optional<juce::Rectangle<float>> workArea);
    /** "scale" clamped to 0.5..1.5; the fitted default unchanged when the stored value is not finite. */
    static float storedScale (const juce::PropertiesFile& props, float fitted);
    /** "finish" clamped to 0..18 and "vu" to 0..1. */
    static Skin storedSkin (const juce::PropertiesFile& props);

    /** The value of a "--finish=" or "--vu=" option: the integer after its first "=", 0 when
        that is not a number, clamped to 0..maximum.
    */
    static int snapshotOption (const juce::String& argument, int maximum);

private:
    void deliverPendingOpen (int generation);

    /** Snapshot mode: applies the options, mutes the player, adds the files and starts polling. */
    void runSnapshot (juce::StringArray arguments);
    /** One poll: takes the pictures once a measured track has played a while, or gives up waiting
        after about a minute.
    */
    void snapshotStep();
    /** The pictures after the first: the drawer open with the mode lamps on, then the about card. */
    void finishSnapshot();
    /** The root rendered 1280 pixels wide, written as PNG when the file's extension says so. */
    void writeSnapshot (const juce::File& file);
    /** Runs a call on the message thread after a delay, while this application still runs. */
    void later (int milliseconds, std::function<void()> call);

    // Declared in the order of the data they own; shutdown releases them in reverse.
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<Player> player;
    Skin skin;
    std::unique_ptr<Root> root;
    std::unique_ptr<MainWindow> mainWindow;
    OpenBatch openBatch;
    juce::File snapshotFile;
    int snapshotCounter = 0;

    std::unique_ptr<platform::SingleInstance> instance;
    std::unique_ptr<QuitSignals> quitSignals;
    platform::LifetimeToken alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (App)
};
} // namespace ovrinplayer
