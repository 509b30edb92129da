#pragma once

#include "platform/MprisService.h"
#include "player/Player.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrinplayer
{
/** Connects the player to the desktop's media remote control (media keys, the media widget):
    answers with the player's state and carries the commands out through the player's own
    operations. It polls only while something may move: while playing, and briefly after a change.
*/
class MediaRemote : private platform::MprisService::Delegate,
                    private juce::Timer
{
public:
    /** Starts the remote control for the player and gives it the life of the player's change
        callback, which it joins: it ends when that callback is replaced or cleared, as the root
        does when it goes. Without a session bus nothing happens.
    */
    static void attach (Player& player, juce::Component& window);

    MediaRemote (Player& player, juce::Component& window);
    ~MediaRemote() override;

    bool isRunning() const noexcept { return service != nullptr; }
    /** The player changed something the remote control may show. */
    void playerChanged();

    /** The folder of the cover pictures: "ovrin-music-player" in $XDG_CACHE_HOME, or in ~/.cache
        when that is not an absolute path.
    */
    static juce::File coverFolder();
    /** The MIME types of the accepted file extensions. */
    static juce::StringArray mimeTypes();
    /** The track id of a playlist entry. */
    static juce::String trackId (const Track& track);

private:
    platform::MprisService::State getState() override;
    juce::int64 getPositionMicros() override;
    void raise() override;
    void quit() override;
    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seekBy (juce::int64 offsetMicros) override;
    void setPosition (const juce::String& trackId, juce::int64 positionMicros) override;
    void openFile (const juce::File& file) override;
    void setLoopStatus (const juce::String& status) override;
    void setShuffle (bool shuffle) override;
    void setVolume (double volume) override;

    void timerCallback() override;
    /** Jumps to a place in the current track and announces it. */
    void seekTo (double seconds);
    /** The PNG of the current track's cover, written once per picture; empty without one. */
    juce::String coverUrl (const std::shared_ptr<Track>& track);
    void removeCoverFile();
    static juce::String trackIdOf (const std::shared_ptr<Track>& track);
    /** Sends what changed and notices jumps that did not come through here (keys, the drawer). */
    void check();

    Player& player;
    juce::Component::SafePointer<juce::Component> window;
    std::unique_ptr<platform::MprisService> service;

    juce::String lastTrackId;
    double lastPosition = 0.0;
    bool lastActive = false;
    juce::uint32 lastCheckMs = 0;
    bool ownSeekPending = false;
    double ownSeekTarget = 0.0;
    juce::uint32 ownSeekMs = 0;
    int quietTicks = 0;

    juce::int64 coverTrackId = -1;
    const void* coverPixels = nullptr;
    juce::File coverFile;
    int coverSerial = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MediaRemote)
};
} // namespace ovrinplayer
