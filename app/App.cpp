/*
 * Runs the program from command line to exit. A normal start claims the single instance or hands
 * its files to the one running, then loads the settings and builds player, root and window in that
 * order, since each is constructed from the one before. Paths from this command line and from
 * later launches pass through one filter into a shared batch, which a delayed call gives to the
 * player. A snapshot start skips the instance and the restored state, polls until the player is
 * ready, writes three pictures and quits. Delayed calls run on the message thread and check a
 * lifetime watch, which shutdown ends before it releases anything.
 */
#include "app/App.h"
#include "app/MediaRemote.h"

#include "decoding/ContainerScan.h"
#include "faceplate/FinishTable.h"
#include "platform/PathText.h"
#include "platform/SafeWrite.h"

#include <cmath>
#include <iostream>

namespace ovrinplayer
{
// Stored in initialise before the player, root and window are built, so their constructors already
// see the final value.
std::atomic<bool> snapshotMode { false };

App::App() = default;
App::~App() = default;

const juce::String App::getApplicationName() { return OVRIN_PRODUCT_NAME; }
const juce::String App::getApplicationVersion() { return OVRIN_VERSION_STRING; }

// The framework's own mechanism on Linux shares one lock among all users and cannot pass a command
// line on, so the application keeps itself to one instance (initialise).
bool App::moreThanOneInstanceAllowed() { return true; }

juce::String App::versionText()
{
    return juce::String (OVRIN_PRODUCT_NAME) + " " + OVRIN_VERSION_STRING;
}

juce::String App::usageText()
{
    // The text below spells the range out by hand, while snapshotOption clamps to numFinishes - 1;
    // the build stops when the two part.
    static_assert (numFinishes == 19, "the usage names the finishes 0 to 18");

    return "Usage: ovrin-music-player [FILES or FOLDERS...]\n"
           "       ovrin-music-player --snapshot OUT.png [--finish=N] [--vu=N] [FILES or FOLDERS...]\n"
           "\n"
           "Plays the audio files given, and those found in the folders given, in natural order.\n"
           "A player already running takes the files of a later start.\n"
           "\n"
           "  --snapshot OUT.png  render the faceplate, the drawer and the about card to OUT.png,\n"
           "                      OUT-drawer.png and OUT-info.png, then quit\n"
           "  --finish=N          the faceplate finish of a snapshot, 0 to 18\n"
           "  --vu=N              the VU meters of a snapshot, 0 warm or 1 teal\n"
           "  --version           print the version and quit\n"
           "  --help              print this and quit\n";
}

//==============================================================================
void App::initialise (const juce::String&)
{
    // Taken as an array rather than from the string argument, so a path with spaces stays one
    // element.
    const auto parameters = getCommandLineParameterArray();

    // Found at any position, so it also wins over --snapshot. quit only asks the message loop to
    // stop, hence the return; shutdown still runs and meets null pointers.
    if (parameters.contains ("--help") || parameters.contains ("-h"))
    {
        std::cout << usageText();
        setApplicationReturnValue (0);
        quit();
        return;
    }

    if (parameters.contains ("--version"))
    {
        std::cout << versionText() << std::endl;
        setApplicationReturnValue (0);
        quit();
        return;
    }

    const bool snapshot = isSnapshotCommandLine (parameters);

    // First, so that a signal from the moment another launch can find this one on is a clean quit.
    quitSignals = std::make_unique<QuitSignals> ([this, watch = alive.watch()] {
        if (watch.isAlive())
            systemRequestedQuit();
    });

    // A snapshot takes no part in the single instance, so it can run beside an open player and its
    // files are not handed over.
    if (! snapshot)
    {
        instance = std::make_unique<platform::SingleInstance> (platform::singleInstanceFolder());
        instance->onArguments = [this, watch = alive.watch()] (const juce::StringArray& arguments) {
            if (watch.isAlive())
                openFromAnotherInstance (arguments);
        };

        // Only running and unavailable go on to build the player. The other two leave before
        // settings or player exist, so shutdown has nothing to save for them.
        switch (instance->start (parameters))
        {
            case platform::SingleInstance::Outcome::handedOver:
                quit();
                return;

            case platform::SingleInstance::Outcome::failed:
                std::cerr << "Ovrin Music Player is already running but did not take the files in time." << std::endl;
                setApplicationReturnValue (1);
                quit();
                return;

            case platform::SingleInstance::Outcome::unavailable:
                // The player starts all the same, but later launches cannot reach it; shutdown
                // tests for the null pointer.
                instance.reset();
                break;

            case platform::SingleInstance::Outcome::running:
                break;
        }
    }

    // Tested after the hand-over, so a launch that merely passes its files on needs no display.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Ovrin Music Player needs a graphical display." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // A damaged settings file is moved aside, kept for whoever wants to look at it, and the player
    // starts with the defaults; a snapshot, which writes nothing, only passes it over.
    auto settingsSource = settingsFile();

    if (isDamagedSettings (settingsSource))
    {
        const auto aside = settingsSource.getSiblingFile (settingsSource.getFileName() + ".damaged");
        std::cerr << "Ovrin Music Player: the settings file is damaged and was not read." << std::endl;

        // After a successful move the old path is free and the next save creates a new file there.
        // With an empty File the properties have nothing to load from and nowhere to save to.
        if (snapshot || ! settingsSource.moveFileTo (aside))
            settingsSource = juce::File();
    }

    settings = std::make_unique<juce::PropertiesFile> (settingsSource, settingsOptions());
    snapshotMode = snapshot;
    player = std::make_unique<Player> (dataFolder(), true);
    skin = storedSkin (*settings);
    root = std::make_unique<Root> (*player, skin);

    // The window does not exist yet, so only the root's own state changes.
    root->drawerOpen = settings->getBoolValue ("drawer", false);
    root->setDrawerOpen (root->drawerOpen);

    std::optional<juce::Rectangle<float>> workArea;

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        workArea = display->userArea.toFloat();

    const auto scale = storedScale (*settings, fittedScale (workArea));
    // The default lies far left of and above a real work area, so MainWindow's placement test
    // fails and the window is centred.
    const auto y = settings->getIntValue ("y", -100000);
    const auto x = settings->getIntValue ("x", -100000);
    mainWindow = std::make_unique<MainWindow> (*root, scale, juce::Point<int> (x, y));

    if (snapshot)
    {
        runSnapshot (parameters);
        return;
    }

    // Connected only past the snapshot's return, so that a snapshot neither writes settings nor
    // marks the player changed through these callbacks.
    player->onSaveSettings = [this] (juce::PropertiesFile& props) { writeSettings (props); };
    mainWindow->onWindowChanged = [this] { player->markChanged(); };
    root->onSkinChanged = [this] { player->markChanged(); };

    player->restoreState (*settings);
    // Relative paths are allowed because the working directory is this process's own.
    queueOpen (parameters, true);
    MediaRemote::attach (*player, *mainWindow);
}

void App::shutdown()
{
    // Must come first: signal, hand-over and timer callbacks that hold a watch do nothing from
    // here on, so they cannot reach members released below.
    alive.end();

    // Later launches wait for the lock (held until the end) instead of handing files to a process
    // that will not open them.
    if (instance != nullptr)
    {
        instance->stopListening();

        // Filtered as a live hand-over would be, with relative paths dropped, and kept for the
        // takeAll below.
        for (const auto& arguments : instance->takeUndelivered())
            openBatch.keep (filterOpenArguments (arguments, false));
    }

    if (player != nullptr)
        player->getEngine().stopOutput();

    // Skipped when initialise returned before building these objects, and when the engine is
    // muted, as runSnapshot leaves it.
    if (player != nullptr && settings != nullptr && ! player->getEngine().isMuted())
    {
        // Paths already acknowledged to another launch but not yet handed to the player.
        const auto rest = openBatch.takeAll();

        if (! rest.isEmpty())
        {
            // Comes before saveState so that the save can include these paths, and asks for no
            // playback.
            player->addFiles (rest, false);
        }

        player->saveState (*settings);
        settings->saveIfNeeded();
    }

    // The window refers to the root and the root to the player, so they go in that order. The
    // instance goes last, so a launch waiting for its lock finds the settings already saved.
    mainWindow.reset();
    root.reset();
    player.reset();
    settings.reset();
    quitSignals.reset();
    instance.reset();
}

void App::systemRequestedQuit()
{
    quit();
}

void App::anotherInstanceStarted (const juce::String& commandLine)
{
    juce::StringArray tokens;
    // Quoted parts stay together but keep their quotes, which the loop strips: "/a/My Song.flac"
    // /b.mp3 gives two paths.
    tokens.addTokens (commandLine, true);

    for (auto& t : tokens)
        t = t.unquoted();

    openFromAnotherInstance (tokens);
}

void App::openFromAnotherInstance (const juce::StringArray& arguments)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The other process's working directory is unknown, so relative paths mean nothing here.
    queueOpen (arguments, false);

    // Runs even when no path passed the filter, so a bare second launch still raises the window.
    // There is no window yet while initialise is at work.
    if (mainWindow != nullptr)
    {
        mainWindow->setMinimised (false);
        mainWindow->toFront (true);
    }
}

//==============================================================================
void App::queueOpen (const juce::StringArray& arguments, bool allowRelative)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto paths = filterOpenArguments (arguments, allowRelative);

    if (paths.isEmpty())
        return;

    const int generation = openBatch.add (paths);

    // Each call starts its own timer with the generation it was given. For arrivals at 0 and 200
    // ms, the timer at 300 ms finds its generation outdated and the one at 500 ms delivers both.
    juce::Timer::callAfterDelay (OpenBatch::collectMs, [this, generation, watch = alive.watch()] {
        if (watch.isAlive())
            deliverPendingOpen (generation);
    });
}

void App::deliverPendingOpen (int generation)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (player == nullptr)
        return;

    if (auto batch = openBatch.take (generation))
    {
        player->addFiles (batch->paths, batch->play);
        openBatch.delivered();
    }
}

void App::writeSettings (juce::PropertiesFile& props)
{
    props.setValue ("finish", (int) skin.finish);
    props.setValue ("vu", (int) skin.vu);

    // A null root or window leaves the stored keys as they were. During shutdown both still exist,
    // because saveState runs before they are reset.
    if (root != nullptr)
        props.setValue ("drawer", root->drawerOpen);

    if (mainWindow != nullptr)
    {
        props.setValue ("scale", (double) mainWindow->scale);
        // The corner of the frame, which is also what MainWindow expects as its start position;
        // storing the client corner would shift the window by its title bar at each start.
        const auto position = mainWindow->savedPosition();
        props.setValue ("x", position.x);
        props.setValue ("y", position.y);
    }
}

//==============================================================================
void App::runSnapshot (juce::StringArray arguments)
{
    JUCE_ASSERT_MESSAGE_THREAD

    snapshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1].unquoted());
    arguments.removeRange (0, 2);

    // Walking backwards, the first of several equal options is applied last and wins.
    for (int i = arguments.size(); --i >= 0;)
    {
        const auto& argument = arguments[i];

        if (argument.startsWith ("--finish="))
            skin.finish = snapshotOption (argument, numFinishes - 1);
        else if (argument.startsWith ("--vu="))
            skin.vu = snapshotOption (argument, 1);
        else
            continue;

        // Safe for the walk, since only elements already visited move down, and the reference is
        // not used after this. What stays in the list is treated as paths.
        arguments.remove (i);
    }

    // The root was built with the stored skin, so the options take effect only through these two
    // calls.
    root->getPanel().applySkin();
    root->reloadLook();

    // Muted, so that nothing is heard and shutdown saves nothing; the measurements of this run
    // are not kept either, so that it leaves no file behind.
    player->getEngine().setMuted (true);
    player->getAnalysisWorker().setCacheWritable (false);

    // The stored setting may have opened the drawer, and the first picture shows it closed.
    root->setDrawerOpen (false);

    const auto files = filterOpenArguments (arguments, true);

    if (! files.isEmpty())
        player->addFiles (files, true);

    snapshotStep();
}

int App::snapshotOption (const juce::String& argument, int maximum)
{
    // With a maximum of 18, "--finish=25" gives 18, "--finish=-3" gives 0 and "--finish=" gives 0.
    return juce::jlimit (0, maximum, argument.fromFirstOccurrenceOf ("=", false, false).getIntValue());
}

void App::snapshotStep()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto t = player->currentTrack();
    // A 3 s track is ready at 2.8 s and a 10 s track at 4 s, so short files do not wait for a
    // position they never reach. Without a track, the pending scans must have ended.
    const bool ready = t != nullptr ? t->analysed && (t->unreadable || player->position() >= juce::jmin (player->length() - 0.2, 4.0))
                                    : player->getPendingScans() <= 0;

    // The counter rises only on polls that are not ready; the 600th, after 599 waits of 100 ms,
    // takes the pictures regardless.
    if (! ready && ++snapshotCounter < 600)
    {
        later (100, [this] { snapshotStep(); });
        return;
    }

    writeSnapshot (snapshotFile);

    root->setDrawerOpen (true);

    player->toggleShuffle();

    // The bound of three ends the loop even if the mode never becomes one.
    for (int i = 0; i < 3 && player->getRepeat() != RepeatMode::one; ++i)
        player->cycleRepeat();

    player->toggleEven();

    later (300, [this] { finishSnapshot(); });
}

void App::finishSnapshot()
{
    const auto stem = snapshotFile.getFileNameWithoutExtension();
    writeSnapshot (snapshotFile.getSiblingFile (stem + "-drawer.png"));
    root->showInfo();

    later (300, [this, stem] {
        writeSnapshot (snapshotFile.getSiblingFile (stem + "-info.png"));
        snapshotFile = juce::File();
        quit();
    });
}

void App::writeSnapshot (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (root == nullptr || root->getWidth() <= 0 || ! file.hasFileExtension ("png"))
        return;

    // The factor makes up for the window's scale: a root 640 pixels wide is rendered at 2.0.
    auto image = root->createComponentSnapshot (root->getLocalBounds(), true, 1280.0f / (float) root->getWidth());

    // A window a pixel out of proportion must not give a picture a pixel off the design's size.
    if (image.getWidth() != 1280 || image.getHeight() != root->designHeight())
        image = image.rescaled (1280, root->designHeight(), juce::Graphics::highResamplingQuality);

    juce::MemoryOutputStream png;

    // Encoded in memory first, so a failed encoding never touches the file.
    if (juce::PNGImageFormat().writeImageToStream (image, png))
        platform::writeFileSafely (file, png.getData(), png.getDataSize());
}

void App::later (int milliseconds, std::function<void()> call)
{
    juce::Timer::callAfterDelay (milliseconds, [call = std::move (call), watch = alive.watch()] {
        if (watch.isAlive())
            call();
    });
}

//==============================================================================
bool App::isSnapshotCommandLine (const juce::StringArray& args)
{
    // Only the first two positions count: "--finish=3 --snapshot a.png" is an ordinary launch.
    return args.size() >= 2 && args[0] == "--snapshot" && args[1].unquoted().endsWithIgnoreCase (".png");
}

juce::StringArray App::filterOpenArguments (const juce::StringArray& arguments, bool allowRelative)
{
    juce::StringArray paths;

    for (const auto& argument : arguments)
    {
        const auto s = argument.unquoted().trim();

        if (s.isEmpty() || s == "-")
            continue;

        // Decided before a juce::File is made, because its constructor expects an absolute path.
        // Option words drop out below unless a file of that name exists.
        const bool absolute = platform::isAbsolutePathText (s);

        if (! allowRelative && ! absolute)
            continue;

        const auto file = absolute ? juce::File (s) : juce::File::getCurrentWorkingDirectory().getChildFile (s);

        if (file.exists())
            paths.add (file.getFullPathName());
    }

    return paths;
}

juce::File App::dataFolder()
{
    return platform::xdgBaseFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("Ovrin Music Player");
}

juce::File App::settingsFile()
{
    return dataFolder().getChildFile ("Ovrin Music Player.settings");
}

bool App::isDamagedSettings (const juce::File& file)
{
    // A missing or empty file is a first start, not damage, so nothing is moved aside.
    if (! file.existsAsFile() || file.getSize() == 0)
        return false;

    juce::MemoryBlock bytes;

    // Far beyond any settings this program writes.
    if (file.getSize() > 16 * 1024 * 1024 || ! file.loadFileAsData (bytes))
        return true;

    return ! reader_detail::isSafeXml (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

juce::PropertiesFile::Options App::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ovrin Music Player";
    options.filenameSuffix = ".settings";
    options.folderName = "Ovrin Music Player";
    options.osxLibrarySubFolder = "Application Support";
    // Written by explicit saves only (the player's saveState); the framework would save on a timer.
    options.millisecondsBeforeSaving = -1;
    return options;
}

float App::fittedScale (std::optional<juce::Rectangle<float>> workArea)
{
    if (! workArea.has_value())
        return 1.0f;

    // The height is divided by that of the design with its drawer. A 1366 x 768 area gives min(720
    // / 966, 1092.8 / 1280), about 0.745. Small areas may fall below 0.5, which storedScale and
    // MainWindow then deal with.
    const float fit = juce::jmin ((workArea->getHeight() - 48.0f) / 966.0f, workArea->getWidth() * 0.8f / 1280.0f);
    return juce::jmin (fit, 1.0f);
}

float App::storedScale (const juce::PropertiesFile& props, float fitted)
{
    const auto value = props.getDoubleValue ("scale", (double) fitted);

    // NaN would pass through jlimit unchanged, since its comparisons are all false.
    if (! std::isfinite (value))
        return fitted;

    return (float) juce::jlimit (0.5, 1.5, value);
}

Skin App::storedSkin (const juce::PropertiesFile& props)
{
    Skin s;
    s.finish = juce::jlimit (0, numFinishes - 1, props.getIntValue ("finish", 0));
    s.vu = juce::jlimit (0, 1, props.getIntValue ("vu", 0));
    return s;
}
} // namespace ovrinplayer
