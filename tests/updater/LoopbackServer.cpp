/*
 * Answers HTTP requests for the updater tests from one background thread. The constructor binds a
 * port and then starts the thread, which accepts a connection, reads the request up to its blank
 * line, counts its path and sends the reply set for it. Tests set replies and read counts from
 * their own thread, so both maps are used under the lock. Waits for input last at most 50 ms at a
 * time, so the destructor's stop flag is soon seen.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// send may take only part of the data, so this goes on with the rest. MSG_NOSIGNAL turns a closed
// connection into a false result instead of a signal that would end the test program.
bool sendAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL);

        if (n <= 0)
            return false;

        data += n;
        size -= (size_t) n;
    }

    return true;
}

const char* reason (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Other";
    }
}
} // namespace

LoopbackServer::LoopbackServer()
{
    // Close-on-exec keeps the socket out of programs started during a test, such as an installer.
    listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below.
    address.sin_port = 0;

    if (listener >= 0 && ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
        && ::listen (listener, 8) == 0)
    {
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
    }

    jassert (port != 0);
    // Started last, since serve() uses the listener at once.
    thread = std::thread ([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    // The thread must have ended before the listener is closed, as it may still be polling it.
    stopping = true;
    thread.join();

    if (listener >= 0)
        ::close (listener);
}

// Replaces an earlier reply for the path. One already being sent is not affected, because answer()
// works on a copy.
void LoopbackServer::setReply (const std::string& path, Reply reply)
{
    std::lock_guard<std::mutex> g (lock);
    replies[path] = std::move (reply);
}

juce::String LoopbackServer::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/plugins/";
}

int LoopbackServer::requestsFor (const std::string& path) const
{
    std::lock_guard<std::mutex> g (lock);
    // find adds no entry for a path that was not requested, as operator[] would.
    auto it = counts.find (path);
    return it == counts.end() ? 0 : it->second;
}

void LoopbackServer::serve()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };

        if (::poll (&p, 1, 50) <= 0)
            continue;

        const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (client >= 0)
        {
            answer (client);
            ::close (client);
        }
    }
}

void LoopbackServer::answer (int client)
{
    std::string request;
    char buffer[4096];

    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536 && ! stopping)
    {
        pollfd p { client, POLLIN, 0 };

        if (::poll (&p, 1, 50) <= 0)
            continue;

        const auto n = ::recv (client, buffer, sizeof (buffer), 0);

        // A client that closes before its request is complete counts neither as a request nor as
        // one that left.
        if (n <= 0)
            return;

        request.append (buffer, (size_t) n);
    }

    // In "GET /plugins/setup.sh HTTP/1.1" the path lies between the two spaces. Without a first
    // space, npos + 1 wraps to 0 and the second search finds nothing either.
    const auto firstSpace = request.find (' ');
    const auto secondSpace = request.find (' ', firstSpace + 1);

    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return;

    const auto path = request.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    Reply reply;
    reply.status = 404;

    {
        // The reply is copied so that the lock is free while sending, which can take long. The
        // count rises before the first byte goes out, so a client that has its answer is already
        // counted.
        std::lock_guard<std::mutex> g (lock);
        ++counts[path];

        if (auto it = replies.find (path); it != replies.end())
            reply = it->second;
    }

    // A 20-byte body with announcedLength 100 is announced as 100; with -2 the header is left out
    // and the closing connection ends the body.
    const auto sent = reply.generatedBytes >= 0 ? reply.generatedBytes : (juce::int64) reply.body.size();
    const auto announced = reply.announcedLength == -1 ? sent : reply.announcedLength;
    auto head = "HTTP/1.1 " + std::to_string (reply.status) + " " + reason (reply.status) + "\r\n"
                + (announced >= 0 ? "Content-Length: " + std::to_string (announced) + "\r\n" : std::string())
                + "Connection: close\r\n" + reply.headers + "\r\n";

    // A client that goes before the reply is out left too: on a busy machine it can be gone
    // between its request and the first byte of the answer.
    const auto clientLeft = [this] {
        ++leftCount;
    };

    if (! sendAll (client, head.data(), head.size()))
        return clientLeft();

    if (reply.generatedBytes >= 0)
    {
        // One chunk is sent again and again, so a huge body needs little memory: 65537 bytes go
        // out as 65536 and then 1.
        std::string chunk (65536, 'x');

        for (juce::int64 left = reply.generatedBytes; left > 0 && ! stopping;)
        {
            const auto n = (size_t) std::min<juce::int64> (left, (juce::int64) chunk.size());

            if (! sendAll (client, chunk.data(), n))
                return clientLeft();

            left -= (juce::int64) n;
        }
    }
    else if (! sendAll (client, reply.body.data(), reply.body.size()))
    {
        return clientLeft();
    }

    if (! reply.stall)
        return;

    while (! stopping)
    {
        pollfd p { client, POLLIN, 0 };

        // Readable with nothing to receive means that the client has closed. Bytes it still sends
        // are read and dropped.
        if (::poll (&p, 1, 50) > 0 && ::recv (client, buffer, sizeof (buffer), 0) <= 0)
            return clientLeft();
    }
}
