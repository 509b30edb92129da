/*
 * Checks that a file is replaced as a whole or stays as it was, with the new content going through
 * a temporary file. Each case writes an old file, puts one fault in the way, writes again and then
 * looks at the result, the target and the temporary file. Faults that permissions cannot produce
 * for root come from a small mounted file system. The last test checks the lower step that writes
 * to an open descriptor and syncs it.
 */
#include "platform/SafeWrite.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace
{
using ovrinplayer::platform::safeWriteTemporaryFile;
using ovrinplayer::platform::writeFileSafely;

/** A small file system of its own mounted on a folder, for a full disk or a read-only folder. Needs
    the right to mount; mounted() is false without it.
*/
class SmallMount
{
public:
    SmallMount (const juce::File& folder, int kilobytes)
        : path (folder.getFullPathName())
    {
        const auto options = "size=" + juce::String (kilobytes) + "k,mode=0755";
        // Root alone may not be enough, for instance in a container, so the answer of mount itself
        // decides too.
        isMounted = geteuid() == 0 && ::mount ("tmpfs", path.toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
    }

    ~SmallMount()
    {
        // A lazy unmount takes the mount off the folder at once, even if something in it is still
        // open.
        if (isMounted)
            ::umount2 (path.toRawUTF8(), MNT_DETACH);
    }

    bool mounted() const noexcept { return isMounted; }

    bool makeReadOnly() const
    {
        // Remounting keeps the files already there and changes only the flags, so the old file can
        // still be read and compared afterwards.
        return ::mount ("tmpfs", path.toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    juce::String path;
    bool isMounted = false;

    JUCE_DECLARE_NON_COPYABLE (SmallMount)
};

juce::MemoryBlock bytesOf (size_t size, char fill)
{
    juce::MemoryBlock block (size);
    block.fillWith ((juce::uint8) fill);
    return block;
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

TEST (SafeWrite, ReplacesWholeOrLeavesTheOldFileAndNoTemporary)
{
    const auto oldContent = bytesOf (100, 'o');
    const auto newContent = bytesOf (200000, 'n'); // beyond the stream's buffer and the small disk

    using Writer = std::function<bool (juce::OutputStream&)>;
    const Writer writeAll = [&] (juce::OutputStream& out) { return out.write (newContent.getData(), newContent.getSize()); };

    // A fault is either the kind of disk, mounted before the old file is written, or an obstacle
    // set up after it. A folder in the target's place leaves no room for an old file.
    enum class Fault
    {
        none,
        leftover,
        fullDisk,
        readOnlyFolder,
        folderAtTemporary,
        folderAtTarget
    };

    const struct
    {
        const char* name;
        Fault fault;
        Writer writer;
        bool succeeds;
        const char* expected; // the target's new content when not newContent
    } cases[] = {
        { "an old file replaced", Fault::none, writeAll, true, nullptr },
        { "a leftover temporary file, longer than the new content", Fault::leftover, [] (juce::OutputStream& out) { return out.write ("short", 5); }, true, "short" },
        { "the writer gives up", Fault::none, [&] (juce::OutputStream& out) {
             // Half of the content, 100000 bytes, has gone out before the writer gives up, so
             // there is an unfinished temporary file to clear away.
             out.write (newContent.getData(), newContent.getSize() / 2);
             return false; }, false, nullptr },
        { "the writer throws", Fault::none, [&] (juce::OutputStream& out) -> bool {
             // The exception has to come back as a failed result. If it left writeFileSafely, the
             // checks after the call would not run.
             out.write (newContent.getData(), newContent.getSize() / 2);
             throw std::runtime_error ("out of memory"); }, false, nullptr },
        { "a full disk", Fault::fullDisk, writeAll, false, nullptr },
        { "a read-only folder", Fault::readOnlyFolder, writeAll, false, nullptr },
        { "the temporary file's place taken by a folder", Fault::folderAtTemporary, writeAll, false, nullptr },
        { "a folder in the target's place", Fault::folderAtTarget, writeAll, false, nullptr },
    };

    const auto isRoot = geteuid() == 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ovrintest::TempFolder temp;
        const auto folder = temp.file ("data");
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile ("state.bin");
        const auto temporary = safeWriteTemporaryFile (target);

        // The owner of everything ignores permissions: only a read-only file system stops it.
        std::unique_ptr<SmallMount> mount;

        if (c.fault == Fault::fullDisk || (c.fault == Fault::readOnlyFolder && isRoot))
        {
            // The full disk has 64 kB, which holds the 100 old bytes but not the 200000 new ones.
            // With 1024 kB there is room for both, so there only the read-only state can stop the
            // write. The mount is declared after the temporary folder and so goes before it.
            mount = std::make_unique<SmallMount> (folder, c.fault == Fault::fullDisk ? 64 : 1024);

            if (! mount->mounted())
            {
                std::cout << "[ SKIPPED  ] " << c.name << ": no right to mount a file system" << std::endl;
                // Passes over this case alone; GTEST_SKIP would return from the test and drop the
                // cases after it.
                continue;
            }
        }

        // The old file has to be written before the folder becomes read-only, as this write must
        // succeed.
        if (c.fault != Fault::folderAtTarget)
        {
            ASSERT_TRUE (writeFileSafely (target, oldContent.getData(), oldContent.getSize()).wasOk());
        }

        switch (c.fault)
        {
            case Fault::leftover:
                // The leftover is 30 characters long and the new content 5, so a temporary file
                // opened without truncation would carry the old tail into the target.
                ASSERT_TRUE (temporary.replaceWithText ("left over by a write cut short"));
                break;
            case Fault::readOnlyFolder:
                ASSERT_TRUE (isRoot ? mount->makeReadOnly() : ::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0);
                break;
            case Fault::folderAtTemporary:
                // Creating a file inside also creates the folder around it. As that folder is not
                // empty, a plain delete or rename cannot get rid of it.
                ASSERT_TRUE (temporary.getChildFile ("inside").create());
                break;
            case Fault::folderAtTarget:
                ASSERT_TRUE (target.getChildFile ("inside").create());
                break;
            case Fault::none:
            case Fault::fullDisk:
                break;
        }

        const auto result = writeFileSafely (target, c.writer);
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

        EXPECT_EQ (result.wasOk(), c.succeeds) << result.getErrorMessage();
        EXPECT_EQ (result.getErrorMessage().isEmpty(), c.succeeds);
        EXPECT_EQ (temporary.exists(), c.fault == Fault::folderAtTemporary) << "the temporary file is removed, a folder in its place never";

        if (c.succeeds)
            EXPECT_EQ (contentOf (target), c.expected != nullptr ? juce::MemoryBlock (c.expected, std::strlen (c.expected)) : newContent);
        else if (c.fault != Fault::folderAtTarget)
            EXPECT_EQ (contentOf (target), oldContent) << "the old file stays as it was";
        else
            EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    }

    ovrintest::TempFolder temp;
    const auto fresh = temp.file ("new.bin");
    EXPECT_TRUE (writeFileSafely (fresh, newContent.getData(), newContent.getSize()).wasOk());
    EXPECT_EQ (contentOf (fresh), newContent);
    // No data with a size of zero is a valid write: it replaces the 200000 bytes with an empty
    // file.
    EXPECT_TRUE (writeFileSafely (fresh, nullptr, 0).wasOk());
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_EQ (fresh.getSize(), 0);
}

TEST (SafeWrite, ChecksEveryWriteAndTheSync)
{
    const auto content = bytesOf (4096, 'x');

    // A device that is always full refuses the first write.
    const auto full = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
    // Opening the device works even though it is full; only writing to it fails, with the system's
    // "No space left on device", and that reason has to reach the caller.
    ASSERT_GE (full, 0);
    const auto refused = ovrinplayer::platform::writeAllAndSync (full, content.getData(), content.getSize());
    ::close (full);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().containsIgnoreCase ("space")) << refused.getErrorMessage();

    ovrintest::TempFolder temp;
    const auto file = temp.file ("plain.bin");
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0);
    EXPECT_TRUE (ovrinplayer::platform::writeAllAndSync (fd, content.getData(), content.getSize()).wasOk());
    ::close (fd);
    EXPECT_EQ (contentOf (file), content);
}
} // namespace
