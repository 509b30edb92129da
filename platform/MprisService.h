#pragma once

#include <juce_events/juce_events.h>

#include <memory>

struct sd_bus;
struct sd_bus_slot;

namespace ovrinplayer::platform
{
/** The desktop's media remote control: an MPRIS 2.2 service on the session bus, served on the
    message thread through the framework's event loop. It knows nothing of the player: it asks a
    delegate for the state and hands it the commands, after checking what came in from the bus.
*/
class MprisService : private juce::Timer
{
public:
    struct Metadata
    {
        /** An object path unique to the playlist entry; empty without a current track. */
        juce::String trackId;
        juce::int64 lengthMicros = 0;
        juce::String title, artist, album, url, artUrl;

        bool operator== (const Metadata& other) const;
        bool operator!= (const Metadata& other) const { return ! operator== (other); }
    };

    struct State
    {
        juce::String playbackStatus { "Stopped" }; // "Playing", "Paused" or "Stopped"
        juce::String loopStatus { "None" };        // "None", "Track" or "Playlist"
        bool shuffle = false;
        double volume = 0.0;
        bool canGoNext = false, canGoPrevious = false, canPlay = false, canPause = false, canSeek = false;
        Metadata metadata;
    };

    /** What the service needs of the player. Called on the message thread only, with arguments
        already checked: finite numbers, known texts, existing files.
    */
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual State getState() = 0;
        virtual juce::int64 getPositionMicros() = 0;

        virtual void raise() = 0;
        virtual void quit() = 0;
        virtual void play() = 0;
        virtual void pause() = 0;
        virtual void playPause() = 0;
        virtual void stop() = 0;
        virtual void next() = 0;
        virtual void previous() = 0;
        /** Relative to the current position. */
        virtual void seekBy (juce::int64 offsetMicros) = 0;
        /** Ignored unless the track id is the current one and the position lies within it. */
        virtual void setPosition (const juce::String& trackId, juce::int64 positionMicros) = 0;
        virtual void openFile (const juce::File& file) = 0;
        virtual void setLoopStatus (const juce::String& status) = 0;
        virtual void setShuffle (bool shuffle) = 0;
        /** 0 to 1. */
        virtual void setVolume (double volume) = 0;
    };

    struct Identity
    {
        /** The part of the bus name after "org.mpris.MediaPlayer2.". */
        juce::String busSuffix;
        juce::String identity;
        juce::String desktopEntry;
        /** Files with other extensions are refused by OpenUri. */
        juce::StringArray extensions;
        juce::StringArray mimeTypes;
    };

    /** The running service, or null when there is no session bus or it refuses the service
        (a console login): then there is simply no remote control.
    */
    static std::unique_ptr<MprisService> start (const Identity& identity, Delegate& delegate);

    /** Only start() makes one. */
    class Key
    {
        friend class MprisService;
        Key() = default;
    };

    MprisService (Key, const Identity& identity, Delegate& delegate);
    ~MprisService() override;

    /** Sends PropertiesChanged for whatever differs from the state last sent. */
    void refresh();
    /** The Seeked signal: the position jumped to this place. */
    void emitSeeked (juce::int64 positionMicros);

    const juce::String& getBusName() const noexcept { return busName; }

    /** "file://" and the path, percent-encoded byte by byte except for unreserved characters and '/'. */
    static juce::String fileUri (const juce::File& file);
    /** The absolute path of a "file://" URI with an empty or "localhost" host; a null file for
        any other scheme, a relative or malformed path, or one that decodes to a zero byte.
    */
    static juce::File fileFromUri (const juce::String& uri);

    /** The track id used when there is no current track. */
    static constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

private:
    bool connect();
    void process();
    void flushLater();
    void disconnect();
    void timerCallback() override;

    struct Handlers;
    friend struct Handlers;

    Identity identity;
    Delegate& delegate;
    juce::String busName;
    sd_bus* bus = nullptr;
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    int fd = -1;
    bool processing = false;
    bool emitting = false;
    State sent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MprisService)
};
} // namespace ovrinplayer::platform
