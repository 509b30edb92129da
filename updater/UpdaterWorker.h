#pragma once

#include "Updater.h"

namespace ovrin
{
/** The updater's background thread: in mode 0 it fetches the manifest, in mode 1 it downloads,
    checks and runs the installer. Results go to the notice through posted calls that find it only
    while it exists. Destruction cancels a running download.
*/
class Updater::Worker final : public juce::Thread
{
public:
    enum Mode
    {
        checkMode = 0,
        installMode = 1
    };

    /** Starts the thread at once. */
    Worker (Updater& owner, juce::int32 mode, juce::String url, juce::String sha256);
    ~Worker() override;

    void run() override;

    /** GET over https with no redirect followed; true only for status 200 and a whole body of at
        most maxBytes, read while the thread is not asked to exit.
    */
    bool fetch (const juce::String& url, int timeoutMs, juce::int64 maxBytes, juce::MemoryBlock& data);

    /** Mode 1's work; empty for success, otherwise the message for the notice. */
    juce::String downloadAndInstall();

    static constexpr int manifestTimeoutMs = 8000;
    static constexpr juce::int64 maxManifestBytes = 65536;
    static constexpr int installerTimeoutMs = 15000;
    static constexpr juce::int64 maxInstallerBytes = 314572800;

private:
    juce::Component::SafePointer<Updater> owner;
    juce::int32 mode;
    juce::String url, expectedSha256;
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Worker)
};
} // namespace ovrin
