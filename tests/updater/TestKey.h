#pragma once

#include <juce_core/juce_core.h>

/** A P-256 key pair made for the test run, signing the way the update server does. */
class TestKey
{
public:
    TestKey();
    /** The private key of a PEM file, for a program built with its public half. */
    explicit TestKey (const juce::File& pemFile);
    ~TestKey();

    /** The uncompressed public point as 128 hex digits, X then Y. */
    juce::String publicHex() const;

    /** ECDSA over SHA-256 of the text's UTF-8 bytes, as r then s, 32 bytes each. */
    juce::MemoryBlock sign (const juce::String& text) const;

private:
    struct evp_pkey_st* key = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TestKey)
};
