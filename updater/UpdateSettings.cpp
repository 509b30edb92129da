/*
 * Supplies the updater's base address, public key and timeouts, and decides which addresses may be
 * fetched. With OVRIN_UPDATER_TESTING on, settings held under a lock can replace the built-in
 * values while the program runs; otherwise the values are fixed at build time and only https is
 * accepted.
 */
#include "UpdateSettings.h"

namespace ovrin
{
#if OVRIN_UPDATER_TESTING
namespace
{
    juce::CriticalSection testSettingsLock;
    UpdaterTestSettings testSettings;

    // Returns a copy, so callers use the settings without holding the lock.
    UpdaterTestSettings currentTestSettings()
    {
        const juce::ScopedLock sl (testSettingsLock);
        return testSettings;
    }
} // namespace

void setUpdaterTestSettings (const UpdaterTestSettings& s)
{
    const juce::ScopedLock sl (testSettingsLock);
    testSettings = s;
}

void reportInstallStage (InstallStage stage, const juce::File& file)
{
    auto s = currentTestSettings();

    // Runs on the installing thread, which waits for it, and with the lock already released.
    if (s.onStage)
        s.onStage (stage, file);
}

juce::String updateBaseUrl()
{
    auto s = currentTestSettings();
    // An empty test value means not set and falls back to the built-in one.
    return s.baseUrl.isNotEmpty() ? s.baseUrl : juce::String (OVRIN_UPDATE_BASE_URL);
}

juce::String updatePublicKey()
{
    auto s = currentTestSettings();
    return s.publicKey.isNotEmpty() ? s.publicKey : juce::String (OVRIN_UPDATE_PUBLIC_KEY);
}

int updateTimeoutMs (int specifiedMs)
{
    auto s = currentTestSettings();
    return s.timeoutMs > 0 ? s.timeoutMs : specifiedMs;
}

bool isFetchableAddress (const juce::String& url)
{
    if (url.startsWith ("https://"))
        return true;

    // A port of digits and then the path, so that no user part can move the host elsewhere.
    const juce::String loopback ("http://127.0.0.1:");

    if (! url.startsWith (loopback))
        return false;

    auto rest = url.substring (loopback.length());
    auto port = rest.initialSectionContainingOnly ("0123456789");
    return port.isNotEmpty() && rest.substring (port.length()).startsWithChar ('/');
}
#else
juce::String updateBaseUrl()
{
    return OVRIN_UPDATE_BASE_URL;
}

juce::String updatePublicKey() { return OVRIN_UPDATE_PUBLIC_KEY; }

int updateTimeoutMs (int specifiedMs) { return specifiedMs; }

bool isFetchableAddress (const juce::String& url) { return url.startsWith ("https://"); }
#endif
} // namespace ovrin
