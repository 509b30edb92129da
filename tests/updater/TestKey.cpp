/*
 * Makes or loads a P-256 key with OpenSSL and gives its public half and its signatures in the
 * plain fixed-size forms the updater tests use. Both are repacked from OpenSSL's own encodings,
 * and both come back empty when OpenSSL reports an error.
 */
#include "TestKey.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

TestKey::TestKey()
    : key (EVP_EC_gen ("P-256"))
{
    jassert (key != nullptr);
}

TestKey::TestKey (const juce::File& pemFile)
{
    if (auto* f = std::fopen (pemFile.getFullPathName().toRawUTF8(), "r"))
    {
        key = PEM_read_PrivateKey (f, nullptr, nullptr, nullptr);
        std::fclose (f);
    }

    jassert (key != nullptr);
}

// Freeing a null key does nothing, so a failed load needs no check here.
TestKey::~TestKey() { EVP_PKEY_free (key); }

juce::String TestKey::publicHex() const
{
    unsigned char point[65] = {};
    size_t length = 0;

    // An uncompressed point is the byte 0x04 and then X and Y of 32 bytes each, 65 in all. The
    // first byte is dropped below.
    if (EVP_PKEY_get_octet_string_param (key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof (point), &length) != 1
        || length != 65 || point[0] != 0x04)
        return {};

    return juce::String::toHexString (point + 1, 64, 0);
}

juce::MemoryBlock TestKey::sign (const juce::String& text) const
{
    const auto utf8 = text.toUTF8();
    auto* ctx = EVP_MD_CTX_new();
    unsigned char der[128];
    size_t derLength = sizeof (der);
    juce::MemoryBlock raw;

    // sizeInBytes counts the closing zero, which is not part of the signed text.
    if (EVP_DigestSignInit (ctx, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign (ctx, der, &derLength, reinterpret_cast<const unsigned char*> (utf8.getAddress()), utf8.sizeInBytes() - 1)
               == 1)
    {
        const unsigned char* p = der;

        if (auto* sig = d2i_ECDSA_SIG (nullptr, &p, (long) derLength))
        {
            unsigned char rs[64];
            // DER drops leading zeros, so r and s can be shorter than 32 bytes; they are padded
            // again to keep their fixed places.
            BN_bn2binpad (ECDSA_SIG_get0_r (sig), rs, 32);
            BN_bn2binpad (ECDSA_SIG_get0_s (sig), rs + 32, 32);
            raw.append (rs, 64);
            ECDSA_SIG_free (sig);
        }
    }

    EVP_MD_CTX_free (ctx);
    return raw;
}
