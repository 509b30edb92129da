#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ovrin
{
/** The update server's folder, an https address ending in "/plugins/" (a build setting). */
juce::String updateBaseUrl();

/** The manifest's verification key: an uncompressed P-256 point as 128 hex digits (a build setting). */
juce::String updatePublicKey();

/** True for the addresses the updater may fetch: https only, and in the test build also plain
    http to the loopback address, where the tests run their server.
*/
bool isFetchableAddress (const juce::String& url);

/** The time-out to use for one the updater specifies; the test build can shorten it. */
int updateTimeoutMs (int specifiedMs);

#if OVRIN_UPDATER_TESTING
/** Test build only: where the install path has got to, so tests can tamper with it. */
enum class InstallStage
{
    folderMade,
    fileSaved
};

struct UpdaterTestSettings
{
    juce::String baseUrl, publicKey;
    int timeoutMs = 0;
    std::function<void (InstallStage, const juce::File&)> onStage;
};

void setUpdaterTestSettings (const UpdaterTestSettings&);
void reportInstallStage (InstallStage, const juce::File&);
#endif
} // namespace ovrin
