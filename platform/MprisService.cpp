/*
 * Offers the player as an MPRIS media player on the user's bus through sd-bus, so that desktop
 * controls can steer it and show what is playing. connect() registers two interfaces on one
 * object, claims a bus name and hooks the bus descriptor into the JUCE event loop. From there
 * process() lets sd-bus dispatch incoming calls to the handlers, which check arguments and forward
 * them to the delegate. In the other direction refresh() compares the delegate's state with the
 * last copy in sent and announces the differences. Once bus is null, process(), refresh() and
 * emitSeeked() do nothing.
 */
#include "MprisService.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace ovrinplayer::platform
{
namespace
{
    constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
    constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

    // The pointers in list lead into the strings' own storage, so the array must stay alive until
    // the append returns. sd-bus finds the end of the list by its null entry, so an empty array
    // goes out as an empty list.
    int appendStrings (sd_bus_message* reply, const juce::StringArray& strings)
    {
        std::vector<const char*> list;

        for (const auto& s : strings)
            list.push_back (s.toRawUTF8());

        list.push_back (nullptr);
        return sd_bus_message_append_strv (reply, const_cast<char**> (list.data()));
    }

    // An empty value adds nothing and returns 0, which the r >= 0 tests in appendMetadata() count
    // as success, so the key is simply left out.
    int appendEntry (sd_bus_message* reply, const char* key, const juce::String& value)
    {
        if (value.isEmpty())
            return 0;

        return sd_bus_message_append (reply, "{sv}", key, "s", value.toRawUTF8());
    }

    // Builds the dictionary step by step: r carries the first negative result past the remaining
    // steps to the caller, and the container is closed only when all went well. With an empty
    // track id the dictionary holds nothing but mpris:trackid set to noTrack.
    int appendMetadata (sd_bus_message* reply, const MprisService::Metadata& m)
    {
        int r = sd_bus_message_open_container (reply, 'a', "{sv}");

        // Appending a malformed object path fails and would lose the whole dictionary. An id that
        // is not a valid path is therefore replaced by noTrack, while the title, artist and the
        // rest are still sent.
        const auto trackId = m.trackId.isNotEmpty() && sd_bus_object_path_is_valid (m.trackId.toRawUTF8())
                                 ? m.trackId
                                 : juce::String (MprisService::noTrack);

        if (r >= 0)
            r = sd_bus_message_append (reply, "{sv}", "mpris:trackid", "o", trackId.toRawUTF8());

        if (r >= 0 && m.trackId.isNotEmpty())
        {
            // A length of zero or less leaves the key out. The cast matters because "x" makes
            // sd-bus take exactly 64 bits from the variable arguments.
            if (m.lengthMicros > 0)
                r = sd_bus_message_append (reply, "{sv}", "mpris:length", "x", (int64_t) m.lengthMicros);

            if (r >= 0)
                r = appendEntry (reply, "xesam:title", m.title);

            // This key holds a list of strings, so the artist goes out as an array; the 1 is its
            // element count.
            if (r >= 0 && m.artist.isNotEmpty())
                r = sd_bus_message_append (reply, "{sv}", "xesam:artist", "as", 1, m.artist.toRawUTF8());

            if (r >= 0)
                r = appendEntry (reply, "xesam:album", m.album);

            if (r >= 0)
                r = appendEntry (reply, "xesam:url", m.url);

            if (r >= 0)
                r = appendEntry (reply, "mpris:artUrl", m.artUrl);
        }

        return r >= 0 ? sd_bus_message_close_container (reply) : r;
    }

    // The ranges are plain ASCII and depend on no locale, so each byte of a multi-byte UTF-8
    // character gives false and is escaped by fileUri().
    bool isUnreserved (juce::uint8 c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
               || c == '_' || c == '~';
    }
} // namespace

//==============================================================================
bool MprisService::Metadata::operator== (const Metadata& other) const
{
    // refresh() relies on this to notice a track change: a field left out here could change
    // without Metadata being announced.
    return trackId == other.trackId && lengthMicros == other.lengthMicros && title == other.title
           && artist == other.artist && album == other.album && url == other.url && artUrl == other.artUrl;
}

//==============================================================================
struct MprisService::Handlers
{
    // userdata is the service's this pointer, handed to sd-bus in connect(), so the service must
    // keep its address until disconnect() has released the slots.
    static MprisService& service (void* userdata) { return *static_cast<MprisService*> (userdata); }

    // Returns a negative code along with the filled error; a handler that passes it on makes
    // sd-bus send an error reply in place of a normal one.
    static int invalid (sd_bus_error* error, const char* message)
    {
        return sd_bus_error_set (error, SD_BUS_ERROR_INVALID_ARGS, message);
    }

    static int rootMethod (sd_bus_message* m, void* userdata, sd_bus_error*)
    {
        auto& s = service (userdata);
        const juce::String member (sd_bus_message_get_member (m));

        // Answered first: quitting may end the connection before a late reply leaves.
        const int r = sd_bus_reply_method_return (m, "");

        if (member == "Raise")
            s.delegate.raise();
        else if (member == "Quit")
            s.delegate.quit();

        return r;
    }

    // Arguments are read and checked before the delegate hears of the call, so a bad one has no
    // effect beyond the error. The branches that act share the empty reply at the end, so the
    // caller gets its answer once the delegate has returned, unlike with Raise and Quit.
    static int playerMethod (sd_bus_message* m, void* userdata, sd_bus_error* error)
    {
        auto& s = service (userdata);
        auto& d = s.delegate;
        const juce::String member (sd_bus_message_get_member (m));

        if (member == "Seek")
        {
            int64_t offset = 0;

            if (sd_bus_message_read (m, "x", &offset) < 0)
                return invalid (error, "Seek takes a time offset in microseconds");

            // The offset is passed on as received, so the delegate must cope with negative values
            // and with targets beyond either end of the track.
            d.seekBy ((juce::int64) offset);
        }
        else if (member == "SetPosition")
        {
            const char* track = nullptr;
            int64_t position = 0;

            if (sd_bus_message_read (m, "ox", &track, &position) < 0 || track == nullptr)
                return invalid (error, "SetPosition takes a track id and a position in microseconds");

            // The track id is not compared with the current track here; the delegate gets both
            // values and has to decide whether the request still applies.
            d.setPosition (juce::String::fromUTF8 (track), (juce::int64) position);
        }
        else if (member == "OpenUri")
        {
            const char* uri = nullptr;

            if (sd_bus_message_read (m, "s", &uri) < 0 || uri == nullptr)
                return invalid (error, "OpenUri takes a URI");

            const auto file = fileFromUri (juce::String::fromUTF8 (uri));

            if (file == juce::File())
                return invalid (error, "Only file:// URIs of local files can be opened");

            if (! file.existsAsFile())
                return sd_bus_error_set (error, SD_BUS_ERROR_FILE_NOT_FOUND, "No such file");

            // The extension is compared without its dot and without regard to case: "Song.MP3"
            // gives ".MP3", then "MP3", which matches an "mp3" in the list.
            if (! s.identity.extensions.contains (file.getFileExtension().fromFirstOccurrenceOf (".", false, false), true))
                return sd_bus_error_set (error, SD_BUS_ERROR_NOT_SUPPORTED, "Not a kind of file the player plays");

            d.openFile (file);
        }
        else if (member == "Play")
            d.play();
        else if (member == "Pause")
            d.pause();
        else if (member == "PlayPause")
            d.playPause();
        else if (member == "Stop")
            d.stop();
        else if (member == "Next")
            d.next();
        else if (member == "Previous")
            d.previous();

        return sd_bus_reply_method_return (m, "");
    }

    // Serves both interfaces, for reads by clients as well as for the values sd-bus collects while
    // refresh() sends PropertiesChanged. A name without a branch ends in -ENOENT, so a property
    // added to a vtable needs one here too.
    static int getProperty (sd_bus*, const char*, const char* interface, const char* property, sd_bus_message* reply, void* userdata, sd_bus_error*)
    {
        auto& s = service (userdata);
        const juce::String name (property);

        if (std::strcmp (interface, rootInterface) == 0)
        {
            const auto& id = s.identity;

            if (name == "CanQuit" || name == "CanRaise")
                return sd_bus_message_append (reply, "b", 1);
            if (name == "HasTrackList" || name == "Fullscreen" || name == "CanSetFullscreen")
                return sd_bus_message_append (reply, "b", 0);
            if (name == "Identity")
                return sd_bus_message_append (reply, "s", id.identity.toRawUTF8());
            if (name == "DesktopEntry")
                return sd_bus_message_append (reply, "s", id.desktopEntry.toRawUTF8());
            if (name == "SupportedUriSchemes")
                return appendStrings (reply, juce::StringArray ("file"));
            if (name == "SupportedMimeTypes")
                return appendStrings (reply, id.mimeTypes);

            return -ENOENT;
        }

        // Position is asked of the delegate on each read, even while emitting. It and the fixed
        // values below come before the state is fetched, which spares them a getState() call.
        if (name == "Position")
            return sd_bus_message_append (reply, "x", (int64_t) s.delegate.getPositionMicros());
        if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")
            return sd_bus_message_append (reply, "d", 1.0);
        if (name == "CanControl")
            return sd_bus_message_append (reply, "b", 1);

        // While PropertiesChanged is being built, the state just compared is the one to send.
        const auto state = s.emitting ? s.sent : s.delegate.getState();

        if (name == "PlaybackStatus")
            return sd_bus_message_append (reply, "s", state.playbackStatus.toRawUTF8());
        if (name == "LoopStatus")
            return sd_bus_message_append (reply, "s", state.loopStatus.toRawUTF8());
        if (name == "Shuffle")
            return sd_bus_message_append (reply, "b", state.shuffle ? 1 : 0);
        if (name == "Volume")
            return sd_bus_message_append (reply, "d", state.volume);
        if (name == "Metadata")
            return appendMetadata (reply, state.metadata);
        if (name == "CanGoNext")
            return sd_bus_message_append (reply, "b", state.canGoNext ? 1 : 0);
        if (name == "CanGoPrevious")
            return sd_bus_message_append (reply, "b", state.canGoPrevious ? 1 : 0);
        if (name == "CanPlay")
            return sd_bus_message_append (reply, "b", state.canPlay ? 1 : 0);
        if (name == "CanPause")
            return sd_bus_message_append (reply, "b", state.canPause ? 1 : 0);
        if (name == "CanSeek")
            return sd_bus_message_append (reply, "b", state.canSeek ? 1 : 0);

        return -ENOENT;
    }

    // Returning 0 makes sd-bus confirm the write. sent is left alone here, so a later refresh()
    // can see the new state differ from the old one and announce it.
    static int setProperty (sd_bus*, const char*, const char*, const char* property, sd_bus_message* value, void* userdata, sd_bus_error* error)
    {
        auto& d = service (userdata).delegate;
        const juce::String name (property);

        if (name == "LoopStatus")
        {
            const char* text = nullptr;

            if (sd_bus_message_read (value, "s", &text) < 0 || text == nullptr)
                return invalid (error, "LoopStatus is a string");

            const juce::String status (text);

            // The comparison is exact, case included, so "track" is refused.
            if (status != "None" && status != "Track" && status != "Playlist")
                return invalid (error, "LoopStatus is None, Track or Playlist");

            d.setLoopStatus (status);
            return 0;
        }

        if (name == "Shuffle")
        {
            // sd-bus stores a boolean as a full int, so reading into a bool would write past it.
            int on = 0;

            if (sd_bus_message_read (value, "b", &on) < 0)
                return invalid (error, "Shuffle is a boolean");

            d.setShuffle (on != 0);
            return 0;
        }

        if (name == "Volume")
        {
            double volume = 0.0;

            if (sd_bus_message_read (value, "d", &volume) < 0 || ! std::isfinite (volume))
                return invalid (error, "Volume is a finite number");

            // A finite volume out of range is pulled to the nearest limit instead of refused: 1.7
            // becomes 1.0 and -0.2 becomes 0.0. NaN compares false with both limits and would pass
            // through jlimit, hence the test for finite values above.
            d.setVolume (juce::jlimit (0.0, 1.0, volume));
            return 0;
        }

        return sd_bus_error_set (error, SD_BUS_ERROR_PROPERTY_READ_ONLY, "The property cannot be set");
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

    // The table is static because sd-bus keeps using it after registration, so it has to outlive
    // the slot made from it. The signatures must agree with the types getProperty() appends, or
    // the reply cannot be built.
    static const sd_bus_vtable* rootVtable()
    {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START (0),
            SD_BUS_METHOD ("Raise", "", "", rootMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("Quit", "", "", rootMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY ("CanQuit", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("CanRaise", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("Fullscreen", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("CanSetFullscreen", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("HasTrackList", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("Identity", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("DesktopEntry", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("SupportedUriSchemes", "as", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("SupportedMimeTypes", "as", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END
        };
        return table;
    }

// For read-only properties whose new value travels in PropertiesChanged when refresh() names them.
#define OVRIN_MPRIS_CHANGING(name, signature) \
    SD_BUS_PROPERTY (name, signature, getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)
// The same with a setter; the UNPRIVILEGED flag lets ordinary clients write the property.
#define OVRIN_MPRIS_SETTABLE(name, signature) \
    SD_BUS_WRITABLE_PROPERTY (name, signature, getProperty, setProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED)

    // A method listed here without a branch in playerMethod() would be answered as a success and
    // do nothing. A property that announces changes also needs its comparison in refresh().
    static const sd_bus_vtable* playerVtable()
    {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START (0),
            SD_BUS_METHOD ("Next", "", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("Previous", "", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("Pause", "", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("PlayPause", "", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("Stop", "", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("Play", "", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("Seek", "x", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("SetPosition", "ox", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD ("OpenUri", "s", "", playerMethod, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL ("Seeked", "x", 0),
            OVRIN_MPRIS_CHANGING ("PlaybackStatus", "s"),
            OVRIN_MPRIS_SETTABLE ("LoopStatus", "s"),
            SD_BUS_PROPERTY ("Rate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("MinimumRate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY ("MaximumRate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            OVRIN_MPRIS_SETTABLE ("Shuffle", "b"),
            OVRIN_MPRIS_CHANGING ("Metadata", "a{sv}"),
            OVRIN_MPRIS_SETTABLE ("Volume", "d"),
            // Clients read the position when they need it: it changes too often to be announced.
            SD_BUS_PROPERTY ("Position", "x", getProperty, 0, 0),
            OVRIN_MPRIS_CHANGING ("CanGoNext", "b"),
            OVRIN_MPRIS_CHANGING ("CanGoPrevious", "b"),
            OVRIN_MPRIS_CHANGING ("CanPlay", "b"),
            OVRIN_MPRIS_CHANGING ("CanPause", "b"),
            OVRIN_MPRIS_CHANGING ("CanSeek", "b"),
            SD_BUS_PROPERTY ("CanControl", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END
        };
        return table;
    }

#undef OVRIN_MPRIS_CHANGING
#undef OVRIN_MPRIS_SETTABLE
#pragma GCC diagnostic pop
};

//==============================================================================
std::unique_ptr<MprisService> MprisService::start (const Identity& identity, Delegate& delegate)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto service = std::make_unique<MprisService> (Key(), identity, delegate);

    // The constructor does no bus work, so this is where a missing bus or a refused name shows.
    // The caller gets null and must be able to run without the service.
    if (! service->connect())
        return nullptr;

    return service;
}

MprisService::MprisService (Key, const Identity& i, Delegate& d)
    : identity (i)
    , delegate (d)
{
}

MprisService::~MprisService()
{
    // Does no harm after a failed connect(), because disconnect() has then already reset the
    // fields it looks at.
    disconnect();
}

// The object is registered before the name is requested, so a client that sees the name appear
// finds both interfaces in place. The event loop callback comes after that, once there is a valid
// descriptor to watch.
bool MprisService::connect()
{
    if (sd_bus_open_user (&bus) < 0 || bus == nullptr)
    {
        bus = nullptr;
        return false;
    }

    // The name request waits for the bus; a bus that hangs must not hold up the start for long.
    sd_bus_set_method_call_timeout (bus, 3 * 1000 * 1000);

    if (sd_bus_add_object_vtable (bus, &rootSlot, objectPath, rootInterface, Handlers::rootVtable(), this) < 0
        || sd_bus_add_object_vtable (bus, &playerSlot, objectPath, playerInterface, Handlers::playerVtable(), this) < 0)
    {
        disconnect();
        return false;
    }

    const auto base = juce::String ("org.mpris.MediaPlayer2.") + identity.busSuffix;
    // Flag 0 asks for the name without queueing for it or replacing its owner, so a name in use
    // comes back as -EEXIST.
    int r = sd_bus_request_name (bus, base.toRawUTF8(), 0);
    busName = base;

    // Another instance on the same bus (another display of the same user) has the plain name.
    if (r == -EEXIST)
    {
        // The process id tells instances apart: with id 4321 the name ends in ".instance4321".
        // There is no third attempt; a failure here ends in the cleanup below.
        busName = base + ".instance" + juce::String ((int) getpid());
        r = sd_bus_request_name (bus, busName.toRawUTF8(), 0);
    }

    // A refused name is turned into -1, so that one test covers it together with a bus that gives
    // no descriptor. disconnect() then skips the unregistering, as no callback exists yet.
    fd = r >= 0 ? sd_bus_get_fd (bus) : -1;

    if (fd < 0)
    {
        disconnect();
        return false;
    }

    // This copy is the baseline for refresh(): later changes are announced, while clients get the
    // starting values by reading the properties. It is taken before any call is handled, since a
    // handler may change the state.
    sent = delegate.getState();
    // Only input is watched here; unsent output is left to the timer in flushLater(). The callback
    // captures this, so it must be unregistered before the service goes away.
    juce::LinuxEventLoop::registerFdCallback (
        fd,
        [this] (int) { process(); },
        POLLIN);

    // The name request may have read calls that arrived meanwhile.
    process();
    return true;
}

// Works on a half-built connection and can be repeated: each field is reset to -1 or null, and the
// unref calls accept null. The callback is removed while the descriptor is still open, because
// closing the bus closes it and the loop would go on polling a dead number.
void MprisService::disconnect()
{
    stopTimer();

    if (fd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (fd);

    fd = -1;
    rootSlot = sd_bus_slot_unref (rootSlot);
    playerSlot = sd_bus_slot_unref (playerSlot);

    if (bus != nullptr)
        bus = sd_bus_close_unref (bus);
}

void MprisService::process()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (bus == nullptr || processing)
        return;

    // Turns away a nested call, such as one from an event loop run inside a handler, while
    // sd_bus_process() is still at work.
    processing = true;
    int r = 0;

    // Each call handles one step and returns more than 0 as long as it made progress, so the loop
    // runs until nothing is left or an error comes up.
    while ((r = sd_bus_process (bus, nullptr)) > 0)
    {
    }

    processing = false;

    // The bus went away (a logout, a daemon restart): the remote control ends quietly.
    if (r < 0)
    {
        disconnect();
        return;
    }

    // The calls just handled may have queued replies that the socket did not take.
    flushLater();
}

void MprisService::flushLater()
{
    // What did not fit into the socket goes out on later ticks, so that the message thread never
    // waits on the bus.
    if (bus != nullptr && (sd_bus_get_events (bus) & POLLOUT) != 0)
    {
        // Started only when idle: startTimer() on a running timer begins the 20 ms anew, and
        // frequent calls could keep putting the tick off.
        if (! isTimerRunning())
            startTimer (20);
    }
    else
    {
        stopTimer();
    }
}

void MprisService::timerCallback()
{
    // sd_bus_process() also writes queued output, so the tick needs no flush of its own.
    // flushLater(), called at the end, stops the timer when the queue is empty.
    process();
}

// Meant to be called whenever the delegate's state may have changed; without a difference nothing
// is sent. Only names are collected here, as sd-bus fetches each value through getProperty() while
// it builds the signal.
void MprisService::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (bus == nullptr)
        return;

    const auto state = delegate.getState();
    std::vector<const char*> names;

    const auto changed = [&names] (bool differs, const char* name) {
        if (differs)
            names.push_back (name);
    };

    // Each name must match an entry of playerVtable() that announces changes. If just
    // playbackStatus and volume differ, the list holds these two names and a single signal carries
    // both values.
    changed (state.playbackStatus != sent.playbackStatus, "PlaybackStatus");
    changed (state.loopStatus != sent.loopStatus, "LoopStatus");
    changed (state.shuffle != sent.shuffle, "Shuffle");
    changed (state.volume != sent.volume, "Volume");
    changed (state.metadata != sent.metadata, "Metadata");
    changed (state.canGoNext != sent.canGoNext, "CanGoNext");
    changed (state.canGoPrevious != sent.canGoPrevious, "CanGoPrevious");
    changed (state.canPlay != sent.canPlay, "CanPlay");
    changed (state.canPause != sent.canPause, "CanPause");
    changed (state.canSeek != sent.canSeek, "CanSeek");
    // Stored before the signal goes out: getProperty() answers from sent while emitting is set, so
    // a later assignment would send the old values.
    sent = state;

    if (names.empty())
        return;

    names.push_back (nullptr);
    // Set for this one call only; left on, it would make ordinary reads answer from sent instead
    // of asking the delegate.
    emitting = true;
    sd_bus_emit_properties_changed_strv (bus, objectPath, playerInterface, const_cast<char**> (names.data()));
    emitting = false;
    flushLater();
}

// Tells clients about a jump in position. Position itself is not announced, so a client that
// counts time on from its last reading needs this to correct itself.
void MprisService::emitSeeked (juce::int64 positionMicros)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (bus == nullptr)
        return;

    sd_bus_emit_signal (bus, objectPath, playerInterface, "Seeked", "x", (int64_t) positionMicros);
    flushLater();
}

//==============================================================================
juce::String MprisService::fileUri (const juce::File& file)
{
    const auto path = file.getFullPathName();
    juce::String uri ("file://");

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        // The unsigned cast keeps bytes from 0x80 up positive; a negative int would print as eight
        // hex digits. The padding below turns 0x0a into "%0A".
        const auto c = (juce::uint8) *p;

        if (isUnreserved (c) || c == '/')
            uri << (char) c;
        else
            uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }

    return uri;
}

juce::File MprisService::fileFromUri (const juce::String& uri)
{
    if (! uri.startsWithIgnoreCase ("file://"))
        return {};

    const auto rest = uri.substring (7);
    const auto slash = rest.indexOfChar ('/');

    if (slash < 0)
        return {};

    const auto host = rest.substring (0, slash);

    if (host.isNotEmpty() && ! host.equalsIgnoreCase ("localhost"))
        return {};

    // A query or a fragment has no meaning for a local file.
    const auto encoded = rest.substring (slash);

    if (encoded.containsAnyOf ("?#"))
        return {};

    juce::MemoryOutputStream bytes;
    const auto* p = encoded.toRawUTF8();

    while (*p != 0)
    {
        if (*p != '%')
        {
            bytes.writeByte (*p++);
            continue;
        }

        const int high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) p[1]);
        // The second digit is read only after a valid first one: with "%" as the last character
        // p[1] is the terminating null and p[2] lies past the text.
        const int low = high >= 0 ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) p[2]) : -1;

        // "%00" is refused along with broken escapes, since a null byte would cut the path short.
        if (low < 0 || (high == 0 && low == 0))
            return {};

        // For "%2F" this is 2 * 16 + 15 = 47, the slash.
        bytes.writeByte ((char) (high * 16 + low));
        p += 3;
    }

    const auto* data = static_cast<const char*> (bytes.getData());

    // Escapes can spell any byte, so the decoded data is what gets tested: "%C3%A9" is one
    // character, while a lone "%C3" is refused.
    if (! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getDataSize()))
        return {};

    const auto path = juce::String::fromUTF8 (data, (int) bytes.getDataSize());

    if (! path.startsWithChar ('/'))
        return {};

    return juce::File (path);
}
} // namespace ovrinplayer::platform
