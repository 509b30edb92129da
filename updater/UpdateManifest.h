#pragma once

#include <juce_core/juce_core.h>

namespace ovrin
{
/** One product's entry of the update manifest, as far as it was accepted. */
struct ManifestResult
{
    juce::String version, url, sha256, notes;
    bool ok = false;
};

/** Reads the manifest and accepts the entry of productName only when every field is well formed,
    the version is newer than runningVersion and the signature verifies with the built-in key.
    The structure is checked before the JSON parser sees the text, so deep nesting cannot hurt.
*/
ManifestResult parseManifest (const juce::String& text, const juce::String& productName, const juce::String& runningVersion);

/** The text the manifest's signature covers. */
juce::String signedManifestText (const juce::String& productName, const ManifestResult& entry);

/** ECDSA P-256 over SHA-256 of text's UTF-8 bytes; signature is r then s, 32 bytes each, and
    publicKeyHex the uncompressed point as 128 hex digits (X then Y).
*/
bool verifySignature (const juce::String& text, const juce::MemoryBlock& signature, const juce::String& publicKeyHex);

/** Compares dotted versions field by field as numbers: -1, 0 or 1. */
int compareVersions (const juce::String& a, const juce::String& b);

/** Standard Base64 with padding; false on any other character, misplaced '=' or a length that
    is not a multiple of four.
*/
bool decodeStrictBase64 (const juce::String& text, juce::MemoryBlock& out);

/** True when the text's brackets nest at most maxDepth deep, balance, and every string closes. */
bool hasSoundStructure (const juce::String& text, int maxDepth);
} // namespace ovrin
