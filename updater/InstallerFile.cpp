/*
 * Saves a downloaded block as a new file in a fresh folder, reads it back for checking and starts
 * it as a separate process. The calls go save, reopen, matches, runInstaller, and the descriptors
 * held in the object carry the work from one step to the next. runInstaller needs only a reopened
 * file, so the caller has to stop when matches returns false. Whatever save managed to create
 * before a failure is left to the destructor, which goes by the two created flags.
 */
#include "InstallerFile.h"

#include "UpdateSettings.h"

#include "platform/AudioClientName.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovrin
{
namespace
{
    // The effective user must own the folder. Group and other permissions are taken away rather
    // than refused: mode 0755 leaves 055 under the mask, so the folder is set to 0700 and accepted
    // if that works.
    bool isPrivateFolderOfOurs (int descriptor)
    {
        struct stat st
        {
        };
        return fstat (descriptor, &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == geteuid()
               && ((st.st_mode & 077) == 0 || fchmod (descriptor, 0700) == 0);
    }

    // O_NOFOLLOW fails on a link in the last part of the name, O_DIRECTORY on anything that is no
    // folder, and O_CLOEXEC keeps the descriptor out of the installer process.
    int openFolder (int at, const char* name)
    {
        return openat (at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    // Resetting to -1 makes a second call harmless and lets callers test the descriptor for
    // failure.
    void closeIfOpen (int& descriptor)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = -1;
    }

    // Hashes through a streaming context so the file never has to fit in a second buffer.
    class Sha256
    {
    public:
        Sha256()
            : ctx (EVP_MD_CTX_new())
        {
            // ok carries the first failure through to hex(), so callers of add() have nothing to
            // check.
            ok = ctx != nullptr && EVP_DigestInit_ex (ctx, EVP_sha256(), nullptr) == 1;
        }

        ~Sha256() { EVP_MD_CTX_free (ctx); }

        void add (const void* data, size_t size) { ok = ok && EVP_DigestUpdate (ctx, data, size) == 1; }

        // Finishes the context, so call it once and after the last add(). An empty string means
        // some step failed.
        juce::String hex()
        {
            unsigned char digest[32];
            unsigned int length = 0;

            if (! ok || EVP_DigestFinal_ex (ctx, digest, &length) != 1 || length != 32)
                return {};

            return juce::String::toHexString (digest, 32, 0);
        }

    private:
        EVP_MD_CTX* ctx;
        bool ok = false;
    };
} // namespace

juce::String sha256Hex (const void* data, size_t size)
{
    Sha256 h;
    h.add (data, size);
    return h.hex();
}

juce::String installerFileName (const juce::String& url)
{
    return url.fromLastOccurrenceOf ("/", false, false)
        .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_");
}

juce::String installerExitMessage (int exitCode)
{
    if (exitCode == 0)
        return {};

    if (exitCode == 2 || exitCode == 5)
        return "Installation cancelled.";

    return "The installer didn't finish (code " + juce::String (exitCode) + ").";
}

// The order matters: a folder can only be removed once it is empty, and each unlinkat needs the
// parent's descriptor still open. Ovrin-Updates itself stays for later runs.
InstallerFile::~InstallerFile()
{
    closeIfOpen (readDescriptor);

    if (fileCreated && privateFolder >= 0)
        unlinkat (privateFolder, leafName.toRawUTF8(), 0);

    closeIfOpen (privateFolder);

    if (folderCreated && updatesFolder >= 0)
        unlinkat (updatesFolder, folderName.toRawUTF8(), AT_REMOVEDIR);

    closeIfOpen (updatesFolder);
}

bool InstallerFile::save (const juce::File& tempRoot, const juce::String& fileName, const juce::MemoryBlock& data)
{
    // An object saves once; a second call would overwrite descriptors that are still open.
    jassert (updatesFolder < 0);

    if (fileName.isEmpty() || ! tempRoot.isDirectory())
        return false;

    const auto updatesPath = tempRoot.getChildFile ("Ovrin-Updates");

    // A folder left by an earlier run is fine here, as its owner and mode are checked after
    // opening.
    if (mkdir (updatesPath.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;

    // Opened without following a link and checked as opened, so nobody can swap the folder after the check.
    updatesFolder = openFolder (AT_FDCWD, updatesPath.getFullPathName().toRawUTF8());

    if (updatesFolder < 0 || ! isPrivateFolderOfOurs (updatesFolder))
        return false;

    folderName = juce::Uuid().toString(); // 32 lower-case hex digits

    if (mkdirat (updatesFolder, folderName.toRawUTF8(), 0700) != 0)
        return false;

    // Set before the folder is opened, so that the destructor removes it even if the next steps
    // fail.
    folderCreated = true;
    privateFolder = openFolder (updatesFolder, folderName.toRawUTF8());

    if (privateFolder < 0 || ! isPrivateFolderOfOurs (privateFolder))
        return false;

    leafName = fileName;
    file = updatesPath.getChildFile (folderName).getChildFile (leafName);

#if OVRIN_UPDATER_TESTING
    reportInstallStage (InstallStage::folderMade, file);
#endif

    // O_EXCL refuses a name that already exists, and fileCreated then stays false, so the
    // destructor leaves that file alone.
    const int out = openat (privateFolder, leafName.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);

    if (out < 0)
        return false;

    fileCreated = true;
    // The umask can strip bits from the mode given to openat; the owner's execute bit is needed to
    // run the file.
    bool written = fchmod (out, 0700) == 0;
    auto* bytes = static_cast<const char*> (data.getData());

    // One write may take only part of the data: if 65536 of 100000 bytes go out, the next pass
    // writes 34464 from there. An interrupted call is repeated, while a zero or any other error
    // ends the loop as a failure.
    for (size_t done = 0; written && done < data.getSize();)
    {
        const auto n = ::write (out, bytes + done, data.getSize() - done);

        if (n < 0 && errno == EINTR)
            continue;

        written = n > 0;
        done += n > 0 ? (size_t) n : 0;
    }

    // A close that fails can mean the data never reached the disk.
    written = (::close (out) == 0) && written;

#if OVRIN_UPDATER_TESTING
    if (written)
        reportInstallStage (InstallStage::fileSaved, file);
#endif

    return written;
}

// Needs a descriptor of its own because Linux will not execute a file that is still open for
// writing, and save has closed its one by now.
bool InstallerFile::reopen()
{
    if (privateFolder < 0 || ! fileCreated)
        return false;

    // Left open for the child: it runs the program through this descriptor.
    readDescriptor = openat (privateFolder, leafName.toRawUTF8(), O_RDONLY | O_NOFOLLOW);

    struct stat st
    {
    };

    // Anything but a regular file is dropped, and the descriptor's return to -1 makes the result
    // below false.
    if (readDescriptor >= 0 && (fstat (readDescriptor, &st) != 0 || ! S_ISREG (st.st_mode)))
        closeIfOpen (readDescriptor);

    return readDescriptor >= 0;
}

bool InstallerFile::matches (juce::int64 expectedSize, const juce::String& expectedSha256)
{
    // Rewinding makes the hash start at the first byte wherever the last read stopped.
    if (readDescriptor < 0 || lseek (readDescriptor, 0, SEEK_SET) != 0)
        return false;

    Sha256 hash;
    juce::HeapBlock<char> buffer (65536);
    juce::int64 total = 0;

    for (;;)
    {
        const auto n = ::read (readDescriptor, buffer.get(), 65536);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return false;

        if (n == 0)
            break;

        total += n;

        // Gives up on the first block that passes the expected size instead of reading an
        // oversized file to its end.
        if (total > expectedSize)
            return false;

        hash.add (buffer.get(), (size_t) n);
    }

    // The comparison is case-sensitive and hex() gives lower case, so a hash that parseManifest
    // accepted in capitals must be lowered by the caller.
    return total == expectedSize && hash.hex() == expectedSha256;
}

juce::String InstallerFile::runInstaller (juce::Thread& waiter)
{
    if (readDescriptor < 0)
        return "Couldn't start the installer.";

    // The child's own /proc/self names its inherited copy of the descriptor, which scripts reopen too.
    const auto path = "/proc/self/fd/" + juce::String (readDescriptor);
    const auto name = leafName.toStdString();
    // argv needs writable char pointers, so these strings own the text and must outlive the spawn
    // call.
    std::string args[] = { name, "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART" };
    char* argv[] = { args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr };

    pid_t child = 0;

    auto environment = ovrinplayer::platform::childEnvironment();
    const auto envp = ovrinplayer::platform::environmentPointers (environment);

    if (posix_spawn (&child, path.toRawUTF8(), nullptr, nullptr, argv, envp.data()) != 0)
        return "Couldn't start the installer.";

    // Stays 1 when the thread is asked to exit or waitpid fails, which gives the "didn't finish"
    // message. Leaving the loop early does not stop the child.
    int exitCode = 1;

    while (! waiter.threadShouldExit())
    {
        int status = 0;
        const auto r = waitpid (child, &status, WNOHANG);

        if (r == child)
        {
            // A child ended by a signal gets 128 plus the signal's number, as in a shell: signal 9
            // is reported as code 137.
            if (WIFEXITED (status))
                exitCode = WEXITSTATUS (status);
            else if (WIFSIGNALED (status))
                exitCode = 128 + WTERMSIG (status);

            break;
        }

        if (r < 0 && errno != EINTR)
            break;

        waiter.wait (200);
    }

    return installerExitMessage (exitCode);
}
} // namespace ovrin
