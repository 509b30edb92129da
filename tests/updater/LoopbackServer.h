#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

/** A small HTTP server on 127.0.0.1 at a free port, answering one connection at a time with the
    reply set for the request's path (404 otherwise). Bodies can be generated as they are sent,
    announced longer than sent, or stalled, to show how the client copes.
*/
class LoopbackServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string headers; // extra header lines, each ending in "\r\n"
        std::string body;
        juce::int64 generatedBytes = -1;  // when set, this many pattern bytes instead of body, never stored
        juce::int64 announcedLength = -1; // Content-Length when it should differ from what is sent; -2 for none
        bool stall = false;               // after the body, hold the connection open instead of closing
    };

    LoopbackServer();
    ~LoopbackServer();

    void setReply (const std::string& path, Reply reply);

    /** "http://127.0.0.1:PORT/plugins/". */
    juce::String baseUrl() const;

    /** How many requests reached path so far. */
    int requestsFor (const std::string& path) const;

    /** Connections whose client went away while the server held them. */
    int clientsThatLeft() const { return leftCount.load(); }

private:
    void serve();
    void answer (int client);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> leftCount { 0 };
    mutable std::mutex lock;
    std::map<std::string, Reply> replies;
    std::map<std::string, int> counts;
    std::thread thread;
};
