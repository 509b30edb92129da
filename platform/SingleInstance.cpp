/*
 * Keeps one copy of the program running per private folder and passes the arguments of later
 * launches to it. start() tries for a file lock: the winner listens on a Unix socket from its own
 * thread, a loser sends its arguments there and waits for a one-byte answer. Received lists go
 * into the inbox, shared under its lock, and a call queued on the message thread hands them to the
 * callback. onArguments must be set before start(), which copies it when listening begins. The
 * lock is taken before the socket is made and released after it is removed.
 */
#include "SingleInstance.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ovrinplayer::platform
{
namespace
{
    constexpr char magic[4] = { 'O', 'V', 'R', '1' };
    // A message is the four magic bytes and a payload length, then for each argument its length
    // and UTF-8 bytes; lengths take four bytes, lowest first. One argument "a.mp3" makes 4 + 5 = 9
    // payload bytes and 17 in all.
    constexpr size_t headerBytes = 8;
    constexpr char acknowledgement = 'K';

    struct FileDescriptor
    {
        explicit FileDescriptor (int f) noexcept
            : fd (f)
        {
        }
        ~FileDescriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
    };

    void putU32 (juce::MemoryOutputStream& out, juce::uint32 v)
    {
        out.writeInt ((int) v); // little-endian
    }

    juce::uint32 getU32 (const juce::uint8* p) noexcept
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    juce::uint32 millisecondsLeft (juce::uint32 deadline) noexcept
    {
        const auto now = juce::Time::getMillisecondCounter();
        // The signed difference survives the counter's wrap: with the deadline at 5 and now 10
        // short of the wrap, 15 are left. It holds while the two lie less than 2^31 ms apart.
        const auto left = (juce::int32) (deadline - now);
        return left > 0 ? (juce::uint32) left : 0u;
    }

    /** Waits until the socket is ready for the events; false on a time-out or an error. */
    bool waitUntilReady (int fd, short events, juce::uint32 deadline)
    {
        for (;;)
        {
            pollfd pfd { fd, events, 0 };
            const auto left = millisecondsLeft (deadline);

            if (left == 0)
                return false;

            const int ready = ::poll (&pfd, 1, (int) left);

            if (ready < 0 && errno == EINTR)
                continue;

            return ready > 0;
        }
    }

    /** Reads exactly 'size' bytes before the deadline; false on a time-out, an error or the end. */
    bool readFully (int fd, void* buffer, size_t size, juce::uint32 deadline)
    {
        auto* p = static_cast<char*> (buffer);

        while (size > 0)
        {
            if (! waitUntilReady (fd, POLLIN, deadline))
                return false;

            const auto n = ::recv (fd, p, size, 0);

            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            if (n <= 0)
                return false;

            p += n;
            size -= (size_t) n;
        }

        return true;
    }

    bool writeFully (int fd, const void* data, size_t size, juce::uint32 deadline)
    {
        const auto* p = static_cast<const char*> (data);

        while (size > 0)
        {
            if (! waitUntilReady (fd, POLLOUT, deadline))
                return false;

            // Not blocking here keeps a large message within the deadline, as poll promises room
            // for some bytes, not for all. Without MSG_NOSIGNAL a peer that has gone could end the
            // process with SIGPIPE.
            const auto n = ::send (fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            if (n <= 0)
                return false;

            p += n;
            size -= (size_t) n;
        }

        return true;
    }

    bool socketAddress (const juce::File& folder, sockaddr_un& address)
    {
        const auto path = folder.getChildFile ("socket").getFullPathName().toStdString();
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;

        // The path must fit with its ending zero: 108 bytes on Linux hold at most 107. A longer
        // one is refused, since a cut path would name another socket.
        if (path.size() >= sizeof (address.sun_path))
            return false;

        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }
} // namespace

//==============================================================================
juce::File singleInstanceFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (runtime.startsWithChar ('/'))
        return juce::File (runtime).getChildFile ("ovrin-music-player");

    // The temporary folder may be shared by several users, so the user id keeps their folders
    // apart.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("ovrin-music-player-" + juce::String ((juce::uint64)::getuid()));
}

bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();

    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    // Checked after creating, so that a folder someone else made first (or a link to one) is refused.
    struct stat info;

    if (::lstat (path.c_str(), &info) != 0)
        return false;

    // The mode must match exactly, so an existing folder with 0750 is refused, not repaired.
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

//==============================================================================
SingleInstance::SingleInstance (const juce::File& f)
    : folder (f)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();

    if (lockFd >= 0)
        ::close (lockFd);
}

void SingleInstance::stopListening()
{
    if (listener.joinable())
    {
        // The byte wakes the listener from its poll, which has no time-out. A connection being
        // served is finished first, so the join can take as long as its read and write deadlines.
        const char stop = 0;
        [[maybe_unused]] auto written = ::write (stopPipe[1], &stop, 1);
        listener.join();
    }

    // Removed while the lock is still held, so that no later instance's socket is ever removed.
    if (listenFd >= 0)
    {
        sockaddr_un address;

        if (socketAddress (folder, address))
            ::unlink (address.sun_path);

        ::close (listenFd);
        listenFd = -1;
    }

    for (auto& fd : stopPipe)
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }
}

SingleInstance::Outcome SingleInstance::start (const juce::StringArray& arguments, int timeoutMs)
{
    jassert (lockFd < 0);
    sockaddr_un address;

    if (! makePrivateFolder (folder) || ! socketAddress (folder, address))
        return Outcome::unavailable;

    const auto lockPath = folder.getChildFile ("lock").getFullPathName().toStdString();
    // The lock goes with the open descriptor, so the kernel frees it even after a crash, and
    // close-on-exec keeps child programs from holding it. The file itself stays.
    lockFd = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (lockFd < 0)
        return Outcome::unavailable;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
        {
            // Without a socket later launches cannot reach this one, but it still runs.
            startListening();
            return Outcome::running;
        }

        if (errno != EWOULDBLOCK && errno != EINTR)
            break;

        // Normally another instance has the lock here. A failed send may mean that its socket is
        // not there yet or that it is quitting, so the loop tries both the lock and the send again
        // until the deadline. Even a time-out of 0 allows one try of 1 ms.
        if (send (folder, arguments, (int) juce::jmax (1u, millisecondsLeft (deadline))))
        {
            ::close (lockFd);
            lockFd = -1;
            return Outcome::handedOver;
        }

        if (millisecondsLeft (deadline) == 0)
            break;

        juce::Thread::sleep ((int) juce::jmin (50u, millisecondsLeft (deadline)));
    }

    ::close (lockFd);
    lockFd = -1;
    return Outcome::failed;
}

bool SingleInstance::startListening()
{
    sockaddr_un address;

    if (! socketAddress (folder, address))
        return false;

    // Whoever holds the lock owns the socket path, so a file left there is stale.
    ::unlink (address.sun_path);

    FileDescriptor fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    if (fd.fd < 0)
        return false;

    if (::bind (fd.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return false;

    ::chmod (address.sun_path, 0600);

    if (::listen (fd.fd, 16) != 0 || ::pipe2 (stopPipe, O_CLOEXEC) != 0)
    {
        ::unlink (address.sun_path);
        return false;
    }

    listenFd = fd.fd;
    // The member owns the socket from here, so the guard must not close it.
    fd.fd = -1;
    // Set before the thread starts, which then reads it without a lock.
    inbox->callback = onArguments;
    listener = std::thread ([this] { listen(); });
    return true;
}

void SingleInstance::listen()
{
    for (;;)
    {
        pollfd fds[2] = { { listenFd, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        // Looked at before the socket, so a stop wins over waiting connections.
        if (fds[1].revents != 0)
            return;

        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection < 0)
        {
            // Out of descriptors, for instance: wait instead of spinning.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
                juce::Thread::sleep (100);

            continue;
        }

        serve (connection);
        ::close (connection);
    }
}

void SingleInstance::serve (int connection)
{
    ucred peer {};
    socklen_t peerSize = sizeof (peer);

    // The kernel supplies the peer's user id; connections from other users are dropped without an
    // answer.
    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0
        || peerSize != sizeof (peer) || peer.uid != ::getuid())
        return;

    // One deadline for the whole message, so a peer that trickles bytes is cut off as well.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;
    juce::uint8 header[headerBytes];

    if (! readFully (connection, header, sizeof (header), deadline) || std::memcmp (header, magic, 4) != 0)
        return;

    const auto size = (size_t) getU32 (header + 4);

    // The length comes from the peer, so it is checked before it decides an allocation.
    if (size > maxPayloadBytes)
        return;

    juce::MemoryBlock message (headerBytes + size);
    std::memcpy (message.getData(), header, headerBytes);

    if (! readFully (connection, static_cast<char*> (message.getData()) + headerBytes, size, deadline))
        return;

    juce::StringArray arguments;

    if (! decode (message.getData(), message.getSize(), arguments))
        return;

    {
        const std::scoped_lock hold (inbox->lock);
        inbox->messages.push_back (std::move (arguments));
    }

    if (inbox->callback != nullptr)
    {
        // The weak pointer lets a call still queued when the inbox is gone do nothing instead of
        // reaching freed memory.
        juce::MessageManager::callAsync ([target = std::weak_ptr<Inbox> (inbox)] {
            if (auto box = target.lock())
                box->deliver();
        });
    }

    // Answered only once the list is in the inbox, so handedOver means the running instance has
    // the arguments, not that the callback has run. Messages refused above get no answer, and the
    // sender sees a failure.
    writeFully (connection, &acknowledgement, 1, juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs);
}

void SingleInstance::Inbox::deliver()
{
    std::vector<juce::StringArray> taken;

    {
        const std::scoped_lock hold (lock);
        taken.swap (messages);
    }

    // Called without the lock, so the listener can add messages meanwhile. Two lists queued before
    // the first delivery are both taken by it, and the second delivery finds nothing.
    for (const auto& arguments : taken)
        callback (arguments);
}

// Emptying the inbox here means a delivery still queued finds nothing, so no list is handled
// twice.
std::vector<juce::StringArray> SingleInstance::takeUndelivered()
{
    std::vector<juce::StringArray> taken;
    const std::scoped_lock hold (inbox->lock);
    taken.swap (inbox->messages);
    return taken;
}

//==============================================================================
juce::MemoryBlock SingleInstance::encode (const juce::StringArray& arguments)
{
    juce::MemoryOutputStream payload;

    for (const auto& a : arguments)
    {
        const auto* utf8 = a.toRawUTF8();
        const auto bytes = std::strlen (utf8);
        putU32 (payload, (juce::uint32) bytes);
        payload.write (utf8, bytes);
    }

    juce::MemoryOutputStream out;
    out.write (magic, sizeof (magic));
    putU32 (out, (juce::uint32) payload.getDataSize());
    out << payload.getMemoryBlock();
    return out.getMemoryBlock();
}

// On false the list may hold the arguments read before the bad one, so it must not be used.
bool SingleInstance::decode (const void* data, size_t size, juce::StringArray& arguments)
{
    arguments.clear();
    const auto* p = static_cast<const juce::uint8*> (data);

    if (size < headerBytes || std::memcmp (p, magic, 4) != 0)
        return false;

    const auto payload = (size_t) getU32 (p + 4);

    // The length must match the buffer exactly; bytes left over are an error as well as missing
    // ones. An empty list is valid: eight header bytes with a payload of 0.
    if (payload > maxPayloadBytes || payload != size - headerBytes)
        return false;

    size_t offset = headerBytes;

    while (offset < size)
    {
        if (size - offset < 4 || arguments.size() >= maxArguments)
            return false;

        const auto length = (size_t) getU32 (p + offset);
        offset += 4;

        // Compared with what remains rather than by adding to the offset, a sum that a huge length
        // could overflow where size_t has 32 bits.
        if (length > size - offset)
            return false;

        const auto* text = reinterpret_cast<const char*> (p + offset);

        // A zero byte would end the text early, losing the rest of the argument.
        if (std::memchr (text, 0, length) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
            return false;

        arguments.add (juce::String::fromUTF8 (text, (int) length));
        offset += length;
    }

    return true;
}

bool SingleInstance::send (const juce::File& folder, const juce::StringArray& arguments, int timeoutMs)
{
    sockaddr_un address;

    if (! socketAddress (folder, address))
        return false;

    const auto message = encode (arguments);

    // serve() would drop such a message unanswered, so it is not sent.
    if (message.getSize() - headerBytes > maxPayloadBytes)
        return false;

    FileDescriptor fd (::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));

    if (fd.fd < 0)
        return false;

    // A connect to a full backlog would otherwise wait without bound.
    const auto limit = juce::jmax (1, timeoutMs);
    timeval tv { limit / 1000, (limit % 1000) * 1000 };
    ::setsockopt (fd.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));

    if (::connect (fd.fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return false;

    // Counted from after the connect; the message and its answer share this one time.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) limit;

    if (! writeFully (fd.fd, message.getData(), message.getSize(), deadline))
        return false;

    char answer = 0;
    return readFully (fd.fd, &answer, 1, deadline) && answer == acknowledgement;
}
} // namespace ovrinplayer::platform
