/*
 * Saves a file by writing a sibling temporary file, syncing it and renaming it over the target.
 * Content from the caller's function runs through a buffering stream that keeps the first system
 * error, while the block version feeds the same path with a single write. The first failure is
 * held in one result that later steps test before they act, so cleanup has a single place. Two
 * saves of the same target must not overlap, because they share one temporary name.
 */
#include "SafeWrite.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ovrinplayer::platform
{
namespace
{
    juce::Result failure (const juce::String& what, const juce::File& file, int error)
    {
        return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (error)));
    }

    bool writeAll (int fd, const char* data, size_t numBytes, int& error)
    {
        // One call may take fewer bytes than asked: if 4096 of 10000 are written, the loop goes on
        // with the remaining 5904.
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                error = errno;
                return false;
            }

            // Zero progress without an error could loop forever, so it is reported as an I/O
            // error.
            if (written == 0)
            {
                error = EIO;
                return false;
            }

            data += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    bool syncDescriptor (int fd, int& error)
    {
        while (::fsync (fd) != 0)
        {
            if (errno != EINTR)
            {
                error = errno;
                return false;
            }
        }

        return true;
    }

    /** A buffered stream over the temporary file's descriptor that remembers its first error. */
    class DescriptorStream final : public juce::OutputStream
    {
    public:
        // Borrows the descriptor: the stream flushes when destroyed but leaves closing to its
        // creator.
        explicit DescriptorStream (int fd)
            : fileDescriptor (fd)
        {
            buffer.reserve (bufferSize);
        }

        ~DescriptorStream() override { flush(); }

        void flush() override
        {
            // After an error the buffered bytes are dropped, since writing on would leave a gap in
            // the file.
            if (error == 0 && ! buffer.empty())
                writeAll (fileDescriptor, buffer.data(), buffer.size(), error);

            buffer.clear();
        }

        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return position; }

        // True can mean no more than buffered, so the outcome is known only after a flush and a
        // look at getError().
        bool write (const void* data, size_t numBytes) override
        {
            if (error != 0)
                return false;

            position += (juce::int64) numBytes;

            if (buffer.size() + numBytes <= bufferSize)
            {
                const auto* bytes = static_cast<const char*> (data);
                buffer.insert (buffer.end(), bytes, bytes + numBytes);
                return true;
            }

            // Flushing first keeps the bytes in order. With 65000 buffered, 1000 more would pass
            // 65536, so the buffer goes out and the 1000 follow directly.
            flush();
            return error == 0 && writeAll (fileDescriptor, static_cast<const char*> (data), numBytes, error);
        }

        int getError() const noexcept { return error; }

    private:
        static constexpr size_t bufferSize = 65536;

        int fileDescriptor;
        std::vector<char> buffer;
        juce::int64 position = 0;
        int error = 0;
    };

    void syncFolder (const juce::File& folder)
    {
        // Makes the rename itself durable; some file systems cannot sync a folder, which changes nothing.
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
} // namespace

juce::File safeWriteTemporaryFile (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".tmp");
}

juce::Result writeAllAndSync (int fileDescriptor, const void* data, size_t numBytes)
{
    int error = 0;

    if (! writeAll (fileDescriptor, static_cast<const char*> (data), numBytes, error) || ! syncDescriptor (fileDescriptor, error))
        return juce::Result::fail (juce::String (std::strerror (error)));

    return juce::Result::ok();
}

juce::Result writeFileSafely (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    const auto temporary = safeWriteTemporaryFile (target);
    const auto temporaryPath = temporary.getFullPathName().toStdString();

    // The exclusive open below fails on an existing name, so a leftover goes first; finding none
    // is no error.
    if (::unlink (temporaryPath.c_str()) != 0 && errno != ENOENT)
        return failure ("Cannot remove", temporary, errno);

    // Exclusive and never through a link, so nothing placed at the name in between is written.
    const auto fd = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

    if (fd < 0)
        return failure ("Cannot create", temporary, errno);

    auto result = juce::Result::ok();
    {
        // The inner block ends the stream's life before the descriptor is closed, as its
        // destructor may still flush.
        DescriptorStream stream (fd);
        auto written = false;

        // An exception counts as giving up, so the descriptor is still closed and the temporary
        // file removed.
        try
        {
            written = writeContent != nullptr && writeContent (stream);
        }
        catch (...)
        {
        }

        stream.flush();

        // A system error is reported first, because a writer that returned false may have done so
        // on account of it.
        if (stream.getError() != 0)
            result = failure ("Cannot write", temporary, stream.getError());
        else if (! written)
            result = juce::Result::fail ("The content for " + target.getFullPathName() + " was not written");
    }

    int error = 0;

    // Syncing before the rename matters: otherwise a crash could leave the target's name on
    // content that never reached the disk.
    if (result.wasOk() && ! syncDescriptor (fd, error))
        result = failure ("Cannot write", temporary, error);

    // A file system may report a failed write only when the file is closed.
    if (::close (fd) != 0 && result.wasOk())
        result = failure ("Cannot write", temporary, errno);

    if (result.wasOk() && ::rename (temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        result = failure ("Cannot replace", target, errno);

    if (result.failed())
    {
        ::unlink (temporaryPath.c_str());
        return result;
    }

    syncFolder (target.getParentDirectory());
    return result;
}

juce::Result writeFileSafely (const juce::File& target, const void* data, size_t numBytes)
{
    return writeFileSafely (target, [data, numBytes] (juce::OutputStream& out) {
        // No bytes makes an empty file without touching data, which may then be null.
        return numBytes == 0 || out.write (data, numBytes);
    });
}
} // namespace ovrinplayer::platform
