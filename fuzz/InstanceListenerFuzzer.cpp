#include "fuzz/InstanceFuzzSupport.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using ovrinplayer::platform::SingleInstance;

namespace
{
/** The running instance, listening in a private folder of this process's own. */
struct Listener
{
    Listener()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ovrin-fuzz-listen-" + juce::String ((int) getpid())))
        , instance (folder)
    {
        folder.deleteRecursively();
        ovrinfuzz::check (instance.start ({}, 1000) == SingleInstance::Outcome::running && instance.isListening(), "the instance listens");
    }

    ~Listener()
    {
        instance.stopListening();
        folder.deleteRecursively();
    }

    juce::File folder;
    SingleInstance instance;
};

bool waitFor (int fd, short events, int milliseconds = 5000)
{
    pollfd p { fd, events, 0 };
    return ::poll (&p, 1, milliseconds) > 0;
}

/** Sends the bytes in pieces of the given size, ends the sending side and gives what comes back
    before the listener closes the connection, waiting at most the given time for each answer.
*/
std::string exchange (const juce::File& folder, const uint8_t* data, size_t size, size_t piece, int answerMs)
{
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ovrinfuzz::check (fd >= 0, "a socket");

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = folder.getChildFile ("socket").getFullPathName().toStdString();
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    ovrinfuzz::check (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0, "the listener accepts");

    // The listener reads no further than one message, so a long input may meet a closed connection.
    for (size_t sent = 0; sent < size;)
    {
        if (! waitFor (fd, POLLOUT))
            break;

        const auto n = ::send (fd, data + sent, juce::jmin (piece, size - sent), MSG_NOSIGNAL);

        if (n <= 0)
            break;

        sent += (size_t) n;
    }

    ::shutdown (fd, SHUT_WR);
    std::string reply;
    char buffer[16];

    for (;;)
    {
        ovrinfuzz::check (waitFor (fd, POLLIN, answerMs), "the listener answers or closes in time");
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

        if (n <= 0)
            break;

        reply.append (buffer, (size_t) n);
    }

    ::close (fd);
    return reply;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    ovrinfuzz::writeInstanceSeedsWhenAsked (*argc, *argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Listener listener;

    if (size < 1)
        return 0;

    // The first byte sizes the pieces the message arrives in; the rest is what a peer sends.
    const auto piece = data[0] == 0 ? size : (size_t) data[0];
    const auto* bytes = data + 1;
    const auto numBytes = size - 1;

    // What the listener must take: the one message the header announces, whatever follows it.
    juce::StringArray expected;
    auto wanted = false;
    auto awaited = false;

    if (numBytes >= 8)
    {
        const auto payload = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);

        if (payload <= SingleInstance::maxPayloadBytes && 8 + payload <= numBytes)
            wanted = SingleInstance::decode (bytes, 8 + payload, expected);

        awaited = std::memcmp (bytes, "OVR1", 4) == 0 && payload <= SingleInstance::maxPayloadBytes && 8 + payload > numBytes;
    }

    // A frame that declares more than arrives may be waited for until the listener's time-out;
    // anything else is answered or closed at once.
    const auto answerMs = awaited ? SingleInstance::readTimeoutMs + 5000 : 5000;
    const auto reply = exchange (listener.folder, bytes, numBytes, piece, answerMs);
    auto taken = listener.instance.takeUndelivered();

    ovrinfuzz::check (reply == (wanted ? "K" : ""), "an acknowledgement exactly for a well-formed message");
    ovrinfuzz::check (taken.size() == (wanted ? 1u : 0u), "one message taken for each acknowledgement");

    if (wanted)
        ovrinfuzz::check (taken.front() == expected, "the arguments as sent");

    return 0;
}
