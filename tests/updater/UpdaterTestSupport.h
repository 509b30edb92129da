#pragma once

#include "TestKey.h"

#include "updater/UpdateManifest.h"
#include "updater/UpdateSettings.h"

inline const juce::String testProduct ("Ovrin Music Player");
inline const juce::String testBaseUrl ("https://updates.example.test/plugins/");

/** One manifest entry, signed by default over its own fields. */
struct TestEntry
{
    juce::String version { "0.1.3" };
    juce::String url { testBaseUrl + "ovrin-setup-0.1.3.sh" };
    juce::String sha256 { juce::String::repeatedString ("ab", 32) };
    juce::String notes { "Faster start." };
    juce::String signature; // set to override the signature made from the fields

    juce::String signatureOver (const TestKey& key, const juce::String& product) const
    {
        ovrin::ManifestResult r;
        r.version = version;
        r.url = url;
        r.sha256 = sha256;
        r.notes = notes;
        return juce::Base64::toBase64 (key.sign (ovrin::signedManifestText (product, r)).getData(), 64);
    }
};

/** The manifest text with entry under productKey and, when given, raw JSON for another product. */
inline juce::String makeManifest (const TestKey& key, const TestEntry& entry, const juce::String& productKey = testProduct, const juce::String& otherProductJson = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", entry.version);
    object->setProperty ("url", entry.url);
    object->setProperty ("sha256", entry.sha256);
    object->setProperty ("notes", entry.notes);
    object->setProperty ("signature", entry.signature.isNotEmpty() ? entry.signature : entry.signatureOver (key, testProduct));
    const auto entryJson = juce::JSON::toString (juce::var (object), true);

    juce::String text ("{\"plugins\": {");

    if (otherProductJson.isNotEmpty())
        text << "\"Other Product\": " << otherProductJson << ", ";

    text << juce::JSON::toString (productKey) << ": " << entryJson << "}}";
    return text;
}

/** Points the updater at a server and key for one test, and back at nothing afterwards. */
struct ScopedUpdaterSettings
{
    ScopedUpdaterSettings (const juce::String& baseUrl, const TestKey& key, int timeoutMs = 0, std::function<void (ovrin::InstallStage, const juce::File&)> onStage = {})
    {
        ovrin::setUpdaterTestSettings ({ baseUrl, key.publicHex(), timeoutMs, std::move (onStage) });
    }

    ~ScopedUpdaterSettings() { ovrin::setUpdaterTestSettings ({}); }
};
