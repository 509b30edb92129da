#include "decoding/ContainerScan.h"
#include "fuzz/FuzzSupport.h"
#include "player/Player.h"
#include "player/PlaylistFile.h"

#include <cstring>

namespace juce
{
// The framework's own dispatcher of one message, used by its modal loops on Linux.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** The settings file as the application opens it: XML, saved only when asked to. */
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ovrin Music Player";
    options.filenameSuffix = ".settings";
    options.millisecondsBeforeSaving = -1;
    return options;
}

/** A player without a device over a data folder of its own, whose playlist names tracks that the
    stored "current" can pick; none of them exists here, as after a library moved.
*/
struct Restore
{
    Restore()
        : folder (ovrinfuzz::writeInputFile (nullptr, 0, ".tmp").getSiblingFile ("data"))
    {
        juce::MessageManager::getInstance();
        ovrinfuzz::check (folder.createDirectory().wasOk(), "the data folder is made");

        paths = { "/music/a.flac", "/music/b c.mp3", "/music/c.opus" };

        ovrinfuzz::check (ovrinplayer::PlaylistFile::write (folder.getChildFile ("playlist.txt"), paths), "the playlist is written");
        player = std::make_unique<ovrinplayer::Player> (folder, false);
    }

    juce::File folder;
    juce::StringArray paths;
    std::unique_ptr<ovrinplayer::Player> player;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // "--write-seeds FOLDER": settings as the application saves them, then the process ends.
    if (*argc == 3 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        const juce::File seeds (juce::File::getCurrentWorkingDirectory().getChildFile ((*argv)[2]));
        ovrinfuzz::check (seeds.createDirectory().wasOk(), "the seed folder can be made");
        const std::pair<const char*, const char*> stored[] = { { "finish", "7" }, { "vu", "1" }, { "scale", "0.8125" }, { "x", "120" }, { "y", "-40" }, { "drawer", "1" }, { "even", "1" }, { "repeat", "2" }, { "volume", "0.35" }, { "shuffle", "1" }, { "current", "/music/b c.mp3" }, { "position", "61.5" } };

        for (int n : { 0, 1 })
        {
            juce::PropertiesFile props (seeds.getChildFile ("seed" + juce::String (n) + ".settings"), settingsOptions());

            if (n == 1)
                for (const auto& [key, value] : stored)
                    props.setValue (key, value);

            ovrinfuzz::check (props.save(), "a seed is written");
        }

        std::exit (0);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Restore restore;

    // The application moves a file the framework's parser may not be given aside unread.
    if (! ovrinplayer::reader_detail::isSafeXml (reinterpret_cast<const char*> (data), size))
        return 0;

    // Read as the application reads its settings when it starts.
    auto file = ovrinfuzz::writeInputFile (data, size, ".settings");
    juce::PropertiesFile props (file, settingsOptions());

    // Each restore starts from the same player; the one before gave up its settings first.
    auto& player = *restore.player;
    player.restoreState (props);
    const auto volume = player.getEngine().getVolume();
    ovrinfuzz::check (volume >= 0.0f && volume <= 1.0f, "a volume within 0..1");
    const auto repeat = (int) player.getRepeat();
    ovrinfuzz::check (repeat >= 0 && repeat <= 2, "a repeat mode");
    ovrinfuzz::check (player.getPlaylist().size() == (size_t) restore.paths.size(), "the playlist as stored");
    ovrinfuzz::check (player.getCurrentIndex() >= -1 && player.getCurrentIndex() < restore.paths.size(), "a current track of the playlist");

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    restore.player = std::make_unique<ovrinplayer::Player> (restore.folder, false);
    return 0;
}
