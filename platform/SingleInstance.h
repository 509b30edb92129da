#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ovrinplayer::platform
{
/** $XDG_RUNTIME_DIR/ovrin-music-player when that variable holds an absolute path, else a folder
    of this user's own under the temporary folder (/tmp/ovrin-music-player-<uid>).
*/
juce::File singleInstanceFolder();

/** Creates the folder with mode 0700 when it is missing, then checks that it is a real directory
    (not a symbolic link) owned by this user with mode exactly 0700. False when it is not.
*/
bool makePrivateFolder (const juce::File& folder);

/** Keeps the program to one running instance per user and hands later launches' arguments to it.

    A lock file in the private folder (flock) decides which process is the running instance, so
    two processes starting at once cannot both win and a killed instance leaves nothing stale
    behind that matters. The running instance listens on a Unix domain socket beside the lock, on
    a thread of its own; it accepts only peers of its own user id, reads one bounded message within
    a time-out, acknowledges it and posts the arguments to the message thread.
*/
class SingleInstance
{
public:
    explicit SingleInstance (const juce::File& folder);
    ~SingleInstance();

    enum class Outcome
    {
        /** This process is the running instance (listening when the socket could be set up). */
        running,
        /** Another instance runs and acknowledged the arguments. */
        handedOver,
        /** Another instance holds the lock but took no message within the time-out. */
        failed,
        /** The folder is missing or unsafe: run on without hand-over. */
        unavailable
    };

    /** Becomes the running instance, or sends the arguments to it. While another instance holds
        the lock but does not answer (it is still starting or is shutting down), tries again until
        the time-out, so it also takes over from an instance that ends meanwhile.
    */
    Outcome start (const juce::StringArray& arguments, int timeoutMs = 5000);

    bool isListening() const noexcept { return listenFd >= 0; }

    /** Closes the socket but keeps the lock: later launches wait until this process has ended and
        then run on their own, instead of handing their files to a process that is quitting.
    */
    void stopListening();

    /** Called on the message thread with the arguments of each message received. Set it before
        start(); without it messages are acknowledged and kept for takeUndelivered().
    */
    std::function<void (const juce::StringArray&)> onArguments;

    /** The messages acknowledged but not yet handed to onArguments, taken out. After
        stopListening() nothing new arrives, so a quitting process can still open them.
    */
    std::vector<juce::StringArray> takeUndelivered();

    //==============================================================================
    /** One message: "OVR1", the payload size, then each argument as its size and its UTF-8 bytes
        (sizes are 32-bit little-endian).
    */
    static juce::MemoryBlock encode (const juce::StringArray& arguments);
    /** False for anything that is not exactly one well-formed message within the caps. */
    static bool decode (const void* data, size_t size, juce::StringArray& arguments);

    /** Connects to the socket in the folder and sends one message; true when acknowledged. */
    static bool send (const juce::File& folder, const juce::StringArray& arguments, int timeoutMs);

    static constexpr size_t maxPayloadBytes = 1 << 20;
    static constexpr int maxArguments = 4096;
    static constexpr int readTimeoutMs = 2000;

private:
    bool startListening();
    void listen();
    void serve (int connection);

    juce::File folder;
    int lockFd = -1;
    int listenFd = -1;
    int stopPipe[2] = { -1, -1 };
    struct Inbox
    {
        std::mutex lock;
        std::vector<juce::StringArray> messages;
        std::function<void (const juce::StringArray&)> callback;

        void deliver();
    };

    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::thread listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};
} // namespace ovrinplayer::platform
