/*
 * Does one job per object on its own thread: fetch the manifest, or download, check and run the
 * installer. Both jobs use fetch(), which reads a size-limited body into memory and shares its
 * stream through activeStream, under streamLock, so that the destructor can cancel it. Outcomes
 * are posted to the message thread with a SafePointer and do nothing once the notice is gone. A
 * failed check is silent, while a failed install posts its message.
 */
#include "UpdaterWorker.h"

#include "InstallerFile.h"
#include "UpdateSettings.h"

namespace ovrin
{
Updater::Worker::Worker (Updater& o, juce::int32 m, juce::String u, juce::String sha)
    : juce::Thread ("Ovrin updater")
    , owner (&o)
    , mode (m)
    , url (std::move (u))
    , expectedSha256 (sha.toLowerCase())
{
    startThread();
}

Updater::Worker::~Worker()
{
    // Set before taking the lock: fetch() tests the flag under the same lock before sharing its
    // stream, so it either sees the flag or has its stream cancelled here.
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (streamLock);

        if (activeStream != nullptr)
            activeStream->cancel();
    }

    // The flag alone can't wake a blocked read, whose time-out may exceed these four seconds; JUCE
    // ends the thread by force after that.
    stopThread (4000);
}

void Updater::Worker::run()
{
    if (mode == checkMode)
    {
        juce::MemoryBlock data;

        if (fetch (updateBaseUrl() + "manifest.json", updateTimeoutMs (manifestTimeoutMs), maxManifestBytes, data)
            && ! threadShouldExit())
        {
            auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
            juce::MessageManager::callAsync ([o = owner, text] {
                if (auto* u = o.getComponent())
                    u->onManifest (text);
            });
        }

        return;
    }

    auto result = downloadAndInstall();

    // A cancelled install returns an empty string, which would read as success, so nothing is
    // posted then.
    if (! threadShouldExit())
        juce::MessageManager::callAsync ([o = owner, result] {
            if (auto* u = o.getComponent())
                u->onInstallResult (result);
        });
}

bool Updater::Worker::fetch (const juce::String& address, int timeoutMs, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();

    if (! isFetchableAddress (address))
        return false;

    juce::WebInputStream stream (juce::URL (address), false);
    // Only the original address was checked, so a redirect is not followed and its status fails
    // the test for 200.
    stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

    {
        const juce::ScopedLock sl (streamLock);

        if (threadShouldExit())
            return false;

        activeStream = &stream;
    }

    // The stream is local, so the pointer must be cleared under the lock before each return that
    // follows.
    auto release = [this] {
        const juce::ScopedLock sl (streamLock);
        activeStream = nullptr;
    };

    bool ok = stream.connect (nullptr) && stream.getStatusCode() == 200;
    juce::int64 total = 0;

    if (ok)
    {
        juce::HeapBlock<char> buffer (65536);
        const auto announced = stream.getTotalLength();
        // A body announced beyond the limit is refused before any of it is read.
        auto tooLarge = announced > maxBytes;

        {
            // Grown ahead of the body rather than by each piece: a piece at a time copies the whole
            // body again for every one of them wherever the allocator cannot grow a block in place.
            juce::MemoryOutputStream out (data, false);

            if (announced > 0 && announced <= maxBytes)
                out.preallocate ((size_t) announced);

            while (! tooLarge && ! threadShouldExit())
            {
                const auto n = stream.read (buffer.get(), 65536);

                if (n <= 0)
                    break;

                total += n;

                // Catches bodies with no announced length or a wrong one. For the manifest 65536
                // bytes pass and 65537 are refused, before the excess is written.
                if (total > maxBytes)
                {
                    tooLarge = true;
                    break;
                }

                out.write (buffer.get(), (size_t) n);
            }
        }

        if (tooLarge)
        {
            release();
            data.reset();
            return false;
        }

        // The stream ends as if exhausted when the connection is cut or stalls, so only a
        // transfer without error and of the announced length counts as the whole body.
        ok = ! stream.isError() && (announced < 0 || announced == total);
    }

    release();
    // An exit request ends the loop early, and without an announced length the partial body would
    // otherwise pass as whole.
    return ok && ! threadShouldExit();
}

juce::String Updater::Worker::downloadAndInstall()
{
    juce::MemoryBlock data;

    if (! fetch (url, updateTimeoutMs (installerTimeoutMs), maxInstallerBytes, data))
        return threadShouldExit() ? juce::String() : juce::String ("Download failed. Check your connection.");

    // Checked in memory first, so a mismatched download is never written to disk.
    if (expectedSha256.length() != 64 || sha256Hex (data.getData(), data.getSize()) != expectedSha256)
        return "The download didn't match the signed release. Not installed.";

    InstallerFile installer;

    if (! installer.save (juce::File::getSpecialLocation (juce::File::tempDirectory), installerFileName (url), data))
        return "Couldn't save the installer.";

    if (! installer.reopen())
        return "Couldn't open the installer.";

    // The reopened file is compared again with the expected size and hash, because it could have
    // changed since it was saved.
    if (! installer.matches ((juce::int64) data.getSize(), expectedSha256))
        return "The installer changed on disk. Not installed.";

    // Frees up to 300 MiB before the installer runs; matches() above still needed the size.
    data.reset();

    juce::MessageManager::callAsync ([o = owner] {
        if (auto* u = o.getComponent())
            u->onInstallerStarting();
    });

    return installer.runInstaller (*this);
}
} // namespace ovrin
