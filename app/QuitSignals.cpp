/*
 * Turns SIGTERM and SIGINT into a call of onQuit from the message loop. The signal handler writes
 * one byte to a pipe, and the loop's callback on the read end empties the pipe and makes the call.
 * The write end sits in a file-wide atomic because a signal handler receives no object.
 */
#include "QuitSignals.h"

#include <atomic>
#include <cerrno>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ovrinplayer
{
namespace
{
    std::atomic<int> signalWriteFd { -1 };
    struct sigaction previousTerm, previousInt;

    void onSignal (int)
    {
        // write may change errno, which the interrupted code could be about to read.
        const int savedErrno = errno;
        const int fd = signalWriteFd.load();

        if (fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
    }
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback)
    : onQuit (std::move (callback))
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (signalWriteFd.load() < 0);
    int fds[2];

    // Non-blocking on both ends: a full pipe cannot stall the handler, and the draining loop below
    // ends when the pipe is empty. On failure readFd stays -1 and the signal handlers are left
    // alone.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readFd = fds[0];
    signalWriteFd = fds[1];

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int fd) {
        char buffer[64];

        // Several signals that arrive before the loop gets here lead to one call.
        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {
        }

        if (onQuit != nullptr)
            onQuit();
    });

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, &previousTerm);
    ::sigaction (SIGINT, &action, &previousInt);
}

QuitSignals::~QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (readFd < 0)
        return;

    ::sigaction (SIGTERM, &previousTerm, nullptr);
    ::sigaction (SIGINT, &previousInt, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (readFd);

    // The atomic is cleared before closing, so a later load finds -1 and not a closed descriptor.
    const int writeFd = signalWriteFd.exchange (-1);
    ::close (writeFd);
    ::close (readFd);
}
} // namespace ovrinplayer
