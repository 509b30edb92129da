/*
 * Publishes the player to the desktop over MPRIS and carries remote commands back into it. A
 * player change or a timer tick runs check, which looks for jumps in the position and tells the
 * service to refresh; getState supplies the snapshot to publish. Commands arrive through the
 * delegate methods and end in calls on the player or its engine. Seeks from the remote pass
 * through seekTo, which announces the new place itself and marks it, so that check does not take
 * it for a second jump.
 */
#include "MediaRemote.h"

#include "decoding/OpenAudioReader.h"
#include "platform/PathText.h"
#include "platform/SafeWrite.h"

#include <cmath>

namespace ovrinplayer
{
namespace
{
    constexpr int pollMs = 500;

    // Negative, infinite and NaN input gives 0; the finite test comes first because llround has no
    // defined result for the other two. 1.5 seconds becomes 1500000.
    juce::int64 toMicros (double seconds)
    {
        return std::isfinite (seconds) && seconds > 0.0 ? (juce::int64) std::llround (seconds * 1.0e6) : 0;
    }
} // namespace

// Call this after the root is built: Root's constructor assigns player.onChange and would drop a
// remote attached earlier. The callback holds the shared pointer, because std::function needs a
// copyable capture, and once this returns it is the remote's owner.
void MediaRemote::attach (Player& player, juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto remote = std::make_shared<MediaRemote> (player, window);

    // Without a service the remote is destroyed here and the player's callback stays as it was.
    if (! remote->isRunning())
        return;

    player.onChange = [remote, previous = std::move (player.onChange)] {
        if (previous != nullptr)
            previous();

        remote->playerChanged();
    };
}

MediaRemote::MediaRemote (Player& p, juce::Component& w)
    : player (p)
    , window (&w)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Pictures left behind by a run that did not end cleanly.
    for (const auto& stale : coverFolder().findChildFiles (juce::File::findFiles, false, "cover-*.png"))
        stale.deleteFile();

    platform::MprisService::Identity identity;
    identity.busSuffix = "ovrin_music_player";
    identity.identity = "Ovrin Music Player";
    identity.desktopEntry = "ovrin-music-player";
    identity.extensions = audioFileExtensions();
    identity.mimeTypes = mimeTypes();

    // The starting point for the jump check, taken before the service starts, so that the first
    // check compares with the real place and not with 0.
    lastTrackId = trackIdOf (player.currentTrack());
    lastPosition = player.position();
    lastCheckMs = juce::Time::getMillisecondCounter();
    service = platform::MprisService::start (identity, *this);
}

MediaRemote::~MediaRemote()
{
    // The timer and the service go first, as both call back into this object; the cover file goes
    // once nothing here publishes its address.
    stopTimer();
    service.reset();
    removeCoverFile();
}

//==============================================================================
juce::File MediaRemote::coverFolder()
{
    return platform::xdgBaseFolder ("XDG_CACHE_HOME", ".cache").getChildFile ("ovrin-music-player");
}

juce::StringArray MediaRemote::mimeTypes()
{
    // Keys are extensions without a dot. One extension may have several types, and one type
    // several extensions: "audio/ogg" stands under ogg and oga but is listed once. An accepted
    // extension with no row here adds no type.
    static const std::pair<const char*, const char*> table[] = {
        { "mp3", "audio/mpeg" },
        { "mp3", "audio/mp3" },
        { "wav", "audio/wav" },
        { "wav", "audio/x-wav" },
        { "wav", "audio/vnd.wave" },
        { "flac", "audio/flac" },
        { "flac", "audio/x-flac" },
        { "ogg", "audio/ogg" },
        { "ogg", "audio/x-vorbis+ogg" },
        { "oga", "audio/ogg" },
        { "opus", "audio/opus" },
        { "opus", "audio/x-opus+ogg" },
        { "aif", "audio/aiff" },
        { "aiff", "audio/x-aiff" },
        { "aifc", "audio/x-aifc" },
    };

    juce::StringArray types;

    for (const auto& extension : audioFileExtensions())
        for (const auto& [ext, type] : table)
            if (extension == ext)
                types.addIfNotAlreadyThere (type);

    return types;
}

// MPRIS wants track ids in the form of D-Bus object paths. setPosition compares against the same
// string, so both sides must build it here.
juce::String MediaRemote::trackId (const Track& track)
{
    return "/org/mpris/MediaPlayer2/ovrin_music_player/track/" + juce::String (track.id);
}

juce::String MediaRemote::trackIdOf (const std::shared_ptr<Track>& track)
{
    return track != nullptr ? trackId (*track) : juce::String();
}

//==============================================================================
void MediaRemote::playerChanged()
{
    JUCE_ASSERT_MESSAGE_THREAD
    check();

    // A command's effect reaches the engine a moment later (a fade, a seek on the audio thread).
    quietTicks = 0;

    if (! isTimerRunning())
        startTimer (pollMs);
}

void MediaRemote::timerCallback()
{
    check();

    // Three idle ticks in a row, about 1.5 seconds, end the polling. That outlasts the 1000 ms
    // limit on a pending seek in check, so a seek made while paused is still settled before the
    // timer stops.
    if (player.getEngine().isActive())
        quietTicks = 0;
    else if (++quietTicks >= 3)
        stopTimer();
}

void MediaRemote::check()
{
    if (service == nullptr)
        return;

    // A wrapping 32-bit counter; the differences below stay right across the wrap because they are
    // unsigned.
    const auto now = juce::Time::getMillisecondCounter();
    const auto id = trackIdOf (player.currentTrack());
    const auto position = player.position();
    const bool active = player.getEngine().isActive();

    // Until the engine has carried out a seek of ours, the old place is no jump.
    if (ownSeekPending && (id != lastTrackId || std::abs (position - ownSeekTarget) < 0.5 || now - ownSeekMs > 1000))
    {
        // The wait ends when the track changes, when the position is within half a second of the
        // target, or after a second, so a seek that never lands cannot silence the jump check for
        // good.
        ownSeekPending = false;
        lastTrackId = {}; // this check only takes the new place
    }

    if (ownSeekPending)
    {
        // The last values stay untouched while waiting; other changes, such as the volume, still
        // go out.
        service->refresh();
        return;
    }

    if (id == lastTrackId)
    {
        // Where the track would be without a jump; playback drifts from the wall clock a little.
        const auto expected = lastPosition + (lastActive ? (double) (now - lastCheckMs) / 1000.0 : 0.0);

        // Playing at 10.0 with a check 500 ms later, 10.5 is expected; finding 15.5 is a jump of 5
        // and is announced. While paused before and after, the place should not move, so 0.25 is
        // enough tolerance.
        if (std::abs (position - expected) > (lastActive || active ? 1.5 : 0.25))
            service->emitSeeked (toMicros (position));
    }

    lastTrackId = id;
    lastPosition = position;
    lastActive = active;
    lastCheckMs = now;
    service->refresh();
}

platform::MprisService::State MediaRemote::getState()
{
    platform::MprisService::State s;
    auto& engine = player.getEngine();
    const auto track = player.currentTrack();
    const bool any = ! player.getPlaylist().empty();

    // The engine knows active or not; a track standing past its start tells a pause from a stop. A
    // track paused at exactly 0 therefore reads as stopped.
    if (engine.isActive())
        s.playbackStatus = "Playing";
    else if (track != nullptr && player.position() > 0.0)
        s.playbackStatus = "Paused";
    else
        s.playbackStatus = "Stopped";

    const auto repeat = player.getRepeat();
    s.loopStatus = repeat == RepeatMode::one ? "Track" : (repeat == RepeatMode::all ? "Playlist" : "None");
    s.shuffle = player.isShuffle();
    s.volume = (double) engine.getVolume();
    s.canGoNext = s.canGoPrevious = s.canPlay = any;
    s.canPause = track != nullptr;
    s.canSeek = track != nullptr && player.length() > 0.0;

    if (track != nullptr)
    {
        auto& m = s.metadata;
        m.trackId = trackId (*track);
        m.lengthMicros = toMicros (player.length());
        m.title = track->title;
        m.artist = track->artist;
        m.album = track->album;
        m.url = platform::MprisService::fileUri (track->file);
        m.artUrl = coverUrl (track);
    }
    else
    {
        removeCoverFile();
    }

    return s;
}

// The track id and the address of the pixel data together name a picture, so a cover that arrives
// later for the same track is written too. Repeated calls for the same picture return the existing
// file.
juce::String MediaRemote::coverUrl (const std::shared_ptr<Track>& track)
{
    const auto* pixels = track->cover.isValid() ? static_cast<const void*> (track->cover.getPixelData()) : nullptr;

    if (track->id == coverTrackId && pixels == coverPixels)
        return coverFile.existsAsFile() ? platform::MprisService::fileUri (coverFile) : juce::String();

    removeCoverFile();
    // Remembered before the file is written: a picture that fails to encode or save is not tried
    // again on each refresh, and yields an empty address until the track or picture changes.
    coverTrackId = track->id;
    coverPixels = pixels;

    if (pixels == nullptr)
        return {};

    juce::MemoryOutputStream png;
    const auto folder = coverFolder();

    if (! juce::PNGImageFormat().writeImageToStream (track->cover, png) || ! folder.createDirectory())
        return {};

    // A new name for every picture: desktops keep what they loaded from a name.
    const auto file = folder.getChildFile ("cover-" + juce::String (++coverSerial) + ".png");

    if (platform::writeFileSafely (file, png.getData(), png.getDataSize()).failed())
        return {};

    coverFile = file;
    return platform::MprisService::fileUri (coverFile);
}

void MediaRemote::removeCoverFile()
{
    if (coverFile != juce::File())
        coverFile.deleteFile();

    // Forgetting the key makes the next coverUrl write afresh. The serial number is kept, so a
    // name is not used twice in a run.
    coverFile = juce::File();
    coverTrackId = -1;
    coverPixels = nullptr;
}

juce::int64 MediaRemote::getPositionMicros()
{
    return toMicros (player.position());
}

//==============================================================================
void MediaRemote::raise()
{
    if (window == nullptr)
        return;

    // A minimised window has to be restored before it can come to the front.
    if (auto* peer = window->getPeer())
        peer->setMinimised (false);

    window->toFront (true);
}

void MediaRemote::quit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MediaRemote::play()
{
    // playPause is a toggle, so a play command sent while already playing would pause without this
    // test; pause has the mirrored one.
    if (! player.getEngine().isActive())
        player.playPause();
}

void MediaRemote::pause()
{
    if (player.getEngine().isActive())
        player.playPause();
}

void MediaRemote::playPause() { player.playPause(); }
void MediaRemote::stop() { player.stop(); }
void MediaRemote::next() { player.next(); }
void MediaRemote::previous() { player.previous(); }

void MediaRemote::seekBy (juce::int64 offsetMicros)
{
    if (player.currentTrack() == nullptr || player.length() <= 0.0)
        return;

    // At 125 of 180 seconds, an offset of +60 gives 185 and moves to the next track; at 3 seconds,
    // -10 gives -7 and becomes 0.
    const auto target = player.position() + (double) offsetMicros / 1.0e6;

    // Past the end is the next track, as a remote control expects.
    if (target >= player.length())
        player.next();
    else
        seekTo (juce::jmax (0.0, target));
}

void MediaRemote::setPosition (const juce::String& id, juce::int64 positionMicros)
{
    const auto track = player.currentTrack();

    // The id guards against a late request: a position meant for the previous track must not move
    // the current one.
    if (track == nullptr || id != trackId (*track) || positionMicros < 0)
        return;

    const auto seconds = (double) positionMicros / 1.0e6;

    // Unlike seekBy, a place past the end is ignored and does not skip to the next track.
    if (seconds <= player.length())
        seekTo (seconds);
}

void MediaRemote::seekTo (double seconds)
{
    auto& engine = player.getEngine();

    // The engine takes no seek while a load is on its way.
    if (engine.getCurrentToken() != engine.getLatestToken())
        return;

    engine.seek (seconds);
    // The place to announce stays 0.05 seconds short of the end: asking for 180 in a 180 second
    // track announces 179.95. A track shorter than that gives 0.
    const auto target = juce::jlimit (0.0, juce::jmax (player.length() - 0.05, 0.0), seconds);

    if (service != nullptr)
        service->emitSeeked (toMicros (target));

    // Announced already: the jump check must not announce it again once the engine gets there.
    ownSeekPending = true;
    // Set before playerChanged, which runs check at once and would otherwise compare the old
    // position with the last one.
    ownSeekTarget = target;
    ownSeekMs = juce::Time::getMillisecondCounter();
    playerChanged();
}

void MediaRemote::openFile (const juce::File& file)
{
    // As a drop on a stopped player: added, and played.
    player.addFiles (juce::StringArray (file.getFullPathName()), true);
}

void MediaRemote::setLoopStatus (const juce::String& status)
{
    // An unknown status counts as no repeat.
    const auto wanted = status == "Track" ? RepeatMode::one : (status == "Playlist" ? RepeatMode::all : RepeatMode::off);

    // The player offers only a step through the modes here, so it is stepped until the wanted one
    // comes up; the limit ends the loop if it does not.
    for (int i = 0; i < 3 && player.getRepeat() != wanted; ++i)
        player.cycleRepeat();
}

void MediaRemote::setShuffle (bool shuffle)
{
    if (player.isShuffle() != shuffle)
        player.toggleShuffle();
}

void MediaRemote::setVolume (double volume)
{
    // As the faceplate's knob does.
    player.getEngine().setVolume ((float) volume);
    // The engine is set directly, so the player has to be told that something changed.
    player.markChanged();
}
} // namespace ovrinplayer
