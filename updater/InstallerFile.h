#pragma once

#include <juce_core/juce_core.h>

namespace ovrin
{
/** A downloaded installer on its way to running: kept in a private folder of the user's under the
    temporary folder, written exclusively, opened again read-only and run from that same
    descriptor, so the bytes that were checked are the bytes that run. The destructor closes the
    file and removes it and its folder.
*/
class InstallerFile
{
public:
    InstallerFile() = default;
    ~InstallerFile();

    /** Creates tempRoot/"Ovrin-Updates"/<random>/fileName and writes data to it; false when a
        folder is not the user's own, is a link, or the file exists or cannot be written.
    */
    bool save (const juce::File& tempRoot, const juce::String& fileName, const juce::MemoryBlock& data);

    /** Opens the saved file again read-only; false when that fails. */
    bool reopen();

    /** Reads the reopened file whole and compares its size and SHA-256 (lower-case hex). */
    bool matches (juce::int64 expectedSize, const juce::String& expectedSha256);

    /** Starts the reopened file with the installer's arguments and waits for it in 200 ms steps
        until it ends or the thread is asked to exit; the result is the install message (empty for
        success).
    */
    juce::String runInstaller (juce::Thread& waiter);

    /** The saved file's path (valid after save). */
    juce::File getFile() const { return file; }

private:
    juce::File file;
    juce::String folderName, leafName;
    int updatesFolder = -1, privateFolder = -1, readDescriptor = -1;
    bool fileCreated = false, folderCreated = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerFile)
};

/** The SHA-256 of a block as 64 lower-case hex digits. */
juce::String sha256Hex (const void* data, size_t size);

/** The part of a URL after its last "/", keeping only letters, digits, '.', '-' and '_'. */
juce::String installerFileName (const juce::String& url);

/** The install message for an installer's exit code. */
juce::String installerExitMessage (int exitCode);
} // namespace ovrin
