/*
 * Decides whether a manifest offers a newer, correctly signed version of one product.
 * parseManifest checks the raw text's structure, parses it, tests the fields and the version, and
 * verifies the signature last. The signature covers text rebuilt from the fields by
 * signedManifestText, not the JSON itself, so layout and key order in the manifest do not matter.
 * A refusal at any step gives an empty result with ok false. Nothing is kept between calls.
 */
#include "UpdateManifest.h"

#include "UpdateSettings.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace ovrin
{
namespace
{
    constexpr int maxManifestChars = 65536;
    constexpr int maxNotesChars = 600;
    constexpr int maxDepth = 8;

    // Owners for the OpenSSL objects, so every path frees them.
    struct PkeyFree
    {
        void operator() (EVP_PKEY* p) const { EVP_PKEY_free (p); }
    };
    struct MdCtxFree
    {
        void operator() (EVP_MD_CTX* p) const { EVP_MD_CTX_free (p); }
    };
    struct SigFree
    {
        void operator() (ECDSA_SIG* p) const { ECDSA_SIG_free (p); }
    };

    bool isOnlyFrom (const juce::String& s, const char* allowed)
    {
        return s.containsOnly (allowed);
    }
} // namespace

// Follows only nesting and quotes, with one count for both kinds of bracket; the rest of the
// syntax is left to the JSON parser. With a limit of 8, the ninth open bracket ends the scan.
bool hasSoundStructure (const juce::String& text, int depthLimit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (quote != 0)
        {
            // A backslash uses up the next character, so an escaped quote does not close the
            // string. Brackets inside strings are not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;

            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > depthLimit)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            if (--depth < 0)
                return false;
        }
    }

    return depth == 0 && quote == 0;
}

// Clears out first, so a refusal on length or padding leaves it empty. Empty text succeeds with no
// bytes, and verifySignature then refuses the signature by its size.
bool decodeStrictBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const auto length = text.length();

    if (length % 4 != 0)
        return false;

    // Padding only closes the text: at most two '=' and nothing after them.
    const auto firstPad = text.indexOfChar ('=');

    // 64 bytes encode to 88 characters, with '=' at positions 86 and 87. "AB=C" fails because a
    // letter follows the padding.
    if (firstPad >= 0 && (firstPad < length - 2 || ! isOnlyFrom (text.substring (firstPad), "=")))
        return false;

    // The stream trims out to the bytes written when it is destroyed on return.
    juce::MemoryOutputStream decoded (out, false);
    return juce::Base64::convertFromBase64 (decoded, text);
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray fa, fb;
    fa.addTokens (a, ".", {});
    fb.addTokens (b, ".", {});

    // Missing fields count as 0, so "1.2" equals "1.2.0", and numbers are compared, so "1.10" is
    // newer than "1.9".
    for (int i = 0; i < juce::jmax (fa.size(), fb.size()); ++i)
    {
        // Wide enough for any 16-character field, so a long one cannot wrap.
        const auto x = fa[i].getLargeIntValue();
        const auto y = fb[i].getLargeIntValue();

        if (x != y)
            return x > y ? 1 : -1;
    }

    return 0;
}

// The signing side must build exactly these bytes, so a change in order or line breaks invalidates
// existing signatures. The product name ties an entry to its product, the hash is lowered so its
// case does not matter, and the notes come last because they may hold line breaks.
juce::String signedManifestText (const juce::String& productName, const ManifestResult& entry)
{
    return "ovrin-update\n" + productName + "\n" + entry.version + "\n" + entry.url + "\n"
           + entry.sha256.toLowerCase() + "\n" + entry.notes;
}

bool verifySignature (const juce::String& text, const juce::MemoryBlock& signature, const juce::String& publicKeyHex)
{
    if (signature.getSize() != 64)
        return false;

    // Checked before decoding because loadFromHexString skips characters that are not hex digits.
    if (publicKeyHex.length() != 128 || ! isOnlyFrom (publicKeyHex, "0123456789abcdefABCDEF"))
        return false;

    juce::MemoryBlock point;
    point.loadFromHexString (publicKeyHex);

    if (point.getSize() != 64)
        return false;

    // SubjectPublicKeyInfo of an uncompressed P-256 point, so OpenSSL checks the point is on the curve.
    static const unsigned char spkiPrefix[] = { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04 };
    std::vector<unsigned char> spki (std::begin (spkiPrefix), std::end (spkiPrefix));
    spki.insert (spki.end(), static_cast<const unsigned char*> (point.getData()), static_cast<const unsigned char*> (point.getData()) + 64);

    // d2i_PUBKEY moves the pointer it is given, so it gets a copy of the start address.
    const unsigned char* keyBytes = spki.data();
    std::unique_ptr<EVP_PKEY, PkeyFree> key (d2i_PUBKEY (nullptr, &keyBytes, (long) spki.size()));

    if (key == nullptr || EVP_PKEY_get_base_id (key.get()) != EVP_PKEY_EC)
        return false;

    std::unique_ptr<ECDSA_SIG, SigFree> sig (ECDSA_SIG_new());

    if (sig == nullptr)
        return false;

    auto* raw = static_cast<const unsigned char*> (signature.getData());
    // The signature arrives as two plain 32-byte numbers, but EVP_DigestVerify expects them
    // DER-encoded, so they are rebuilt as an ECDSA_SIG first.
    BIGNUM* r = BN_bin2bn (raw, 32, nullptr);
    BIGNUM* s = BN_bin2bn (raw + 32, 32, nullptr);

    // ECDSA_SIG_set0 takes ownership of both numbers only on success. On failure they are still
    // ours to free, and BN_free accepts null.
    if (r == nullptr || s == nullptr || ECDSA_SIG_set0 (sig.get(), r, s) != 1)
    {
        BN_free (r);
        BN_free (s);
        return false;
    }

    // With a null pointer OpenSSL allocates the output itself, hence the OPENSSL_free owner below.
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG (sig.get(), &der);

    if (derLength <= 0)
        return false;

    std::unique_ptr<unsigned char, void (*) (unsigned char*)> derOwner (der, [] (unsigned char* p) { OPENSSL_free (p); });

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx (EVP_MD_CTX_new());

    if (ctx == nullptr || EVP_DigestVerifyInit (ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;

    // sizeInBytes counts the terminating zero, which is not part of the signed text. Only a result
    // of 1 means a match; 0 and negative values are both refusals.
    const auto utf8 = text.toUTF8();
    return EVP_DigestVerify (ctx.get(), der, (size_t) derLength, reinterpret_cast<const unsigned char*> (utf8.getAddress()), utf8.sizeInBytes() - 1)
           == 1;
}

ManifestResult parseManifest (const juce::String& text, const juce::String& productName, const juce::String& runningVersion)
{
    // Returned on every refusal in place of r, so no rejected field reaches the caller.
    ManifestResult failed;

    if (text.length() > maxManifestChars || ! hasSoundStructure (text, maxDepth))
        return failed;

    const auto json = juce::JSON::parse (text);
    const auto entry = json.getProperty ("plugins", {}).getProperty (productName, {});

    if (! entry.isObject())
        return failed;

    // A missing or non-string member reads as empty. Only the notes may stay that way; the other
    // fields fail a check further down.
    auto member = [&entry] (const char* name) {
        const auto v = entry.getProperty (name, {});
        return v.isString() ? v.toString() : juce::String();
    };

    ManifestResult r;
    r.version = member ("version");
    r.url = member ("url");
    r.sha256 = member ("sha256");
    r.notes = member ("notes");

    if (r.notes.length() > maxNotesChars)
        return failed;

    juce::MemoryBlock signature;

    if (! decodeStrictBase64 (member ("signature"), signature))
        return failed;

    if (r.version.isEmpty() || r.version.length() > 16 || ! isOnlyFrom (r.version, "0123456789.")
        || r.version.startsWithChar ('.') || r.version.endsWithChar ('.'))
        return failed;

    const auto base = updateBaseUrl();

    // Every string starts with an empty one, so an empty base has to be refused by itself. ".." is
    // refused because it could lead back out of the base folder.
    if (base.isEmpty() || ! r.url.startsWith (base) || r.url.contains (".."))
        return failed;

    if (r.sha256.length() != 64 || ! isOnlyFrom (r.sha256, "0123456789abcdefABCDEF"))
        return failed;

    // Equal versions are refused too: "1.2" is no update for a running "1.2.0".
    if (compareVersions (r.version, runningVersion) <= 0)
        return failed;

    if (! verifySignature (signedManifestText (productName, r), signature, updatePublicKey()))
        return failed;

    r.ok = true;
    return r;
}
} // namespace ovrin
