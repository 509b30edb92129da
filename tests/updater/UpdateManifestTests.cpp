/*
 * Checks when an update manifest is accepted, from the helpers for versions, Base64, nesting and
 * signatures up to parseManifest as a whole. The fixture makes a key, sets it for the updater and
 * builds manifests signed with it. The field tests sign the changed entry, so the rule for that
 * field decides, while the signature tests change an entry after signing or sign it differently.
 * Several tests first show that the unchanged input passes, so that a refusal can be put down to
 * the change.
 */
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

using namespace ovrin;

namespace
{
class UpdateManifest : public ::testing::Test
{
protected:
    TestKey key;
    // Built after key, which it takes.
    ScopedUpdaterSettings settings { testBaseUrl, key };

    ManifestResult check (const TestEntry& entry, const juce::String& running = "0.1.2")
    {
        return parseManifest (makeManifest (key, entry), testProduct, running);
    }
};
} // namespace

TEST (CompareVersions, numericFieldByField)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    // Fields compare as numbers, so "1.10" is above "1.9". Missing and empty fields count as 0,
    // which makes "1.2" equal to "1.2.0" and "1..2" equal to "1.0.2". The long numbers do not fit
    // a signed 32-bit integer and must still be ordered.
    const Case cases[] = {
        { "1.10", "1.9", 1 },
        { "1.2", "1.2.0", 0 },
        { "2", "1.99.99", 1 },
        { "0.1.2", "0.1.3", -1 },
        { "1..2", "1.0.2", 0 },
        { "", "0", 0 },
        { "0.1.2", "0.1.2", 0 },
        { "1.0.0.1", "1", 1 },
        { "9999999999999999", "2147483648", 1 },
        { "3.0", "10.0", -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the sides must only turn the sign.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST (StrictBase64, acceptsOnlyPaddedStandardText)
{
    struct Case
    {
        const char* text;
        bool ok;
        size_t bytes;
    };

    // Four characters give 3 bytes, or 2 or 1 with one or two padding signs at the end. Missing or
    // misplaced padding, line feeds, spaces and the URL alphabet's "-" and "_" are refused, not
    // skipped.
    const Case cases[] = {
        { "", true, 0 },
        { "QUJD", true, 3 },
        { "QUI=", true, 2 },
        { "QQ==", true, 1 },
        { "QQ", false, 0 },
        { "Q===", false, 0 },
        { "=QUJ", false, 0 },
        { "QU=J", false, 0 },
        { "QQ==QUJD", false, 0 },
        { "QUJD\n", false, 0 },
        { "QU-_", false, 0 },
        { "QU J", false, 0 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock out;
        EXPECT_EQ (decodeStrictBase64 (c.text, out), c.ok) << c.text;

        // After a refusal nothing is expected of the buffer.
        if (c.ok)
        {
            EXPECT_EQ (out.getSize(), c.bytes) << c.text;
        }
    }

    // A 64-byte signature written without its padding is 86 characters and refused.
    juce::MemoryBlock sig (64, true);
    // 64 bytes are 21 groups of three and one byte over, so 22 groups of four characters: 88 with
    // "==" at the end.
    const auto padded = juce::Base64::toBase64 (sig.getData(), sig.getSize());
    ASSERT_TRUE (padded.endsWith ("=="));
    juce::MemoryBlock out;
    EXPECT_FALSE (decodeStrictBase64 (padded.dropLastCharacters (2), out));
    EXPECT_TRUE (decodeStrictBase64 (padded, out));
}

TEST (ManifestStructure, depthStringsAndBalance)
{
    struct Case
    {
        juce::String text;
        bool ok;
    };

    // The outer brace counts as a level, so seven brackets inside it make eight. The text "]{" has
    // as many closing as opening signs but closes before it opens.
    const Case cases[] = {
        { "{\"a\": [[[[[[[1]]]]]]]}", true },    // eight deep
        { "{\"a\": [[[[[[[[1]]]]]]]]}", false }, // nine deep
        { "{\"a\": \"[[[[[[[[[[[[\"}", true },   // brackets in strings do not count
        { "{\"a\": '[[[[[[[[[[[[\\' '}", true }, // nor in single-quoted ones, escapes included
        { "{\"a\": \"\\\"[[[[[[[[[[\"}", true },
        { "{\"a\": 1}}", false },
        { "{\"a\": \"open}", false },
        { "]{", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hasSoundStructure (c.text, 8), c.ok) << c.text;
}

TEST_F (UpdateManifest, aSignedNewerEntryIsAccepted)
{
    // The default entry offers 0.1.3, and check() runs as 0.1.2.
    TestEntry entry;
    const auto r = check (entry);
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.version, "0.1.3");
    EXPECT_EQ (r.url, entry.url);
    EXPECT_EQ (r.sha256, entry.sha256);
    EXPECT_EQ (r.notes, "Faster start.");
}

TEST_F (UpdateManifest, fieldRules)
{
    struct Case
    {
        const char* what;
        std::function<void (TestEntry&)> change;
        bool ok;
    };

    const Case cases[] = {
        { "trailing dot", [] (TestEntry& e) { e.version = "1.2."; }, false },
        { "leading dot", [] (TestEntry& e) { e.version = ".1.2"; }, false },
        { "letters", [] (TestEntry& e) { e.version = "1.2-beta"; }, false },
        { "empty version", [] (TestEntry& e) { e.version = ""; }, false },
        { "17 characters", [] (TestEntry& e) { e.version = "1.0.0.0.0.0.0.0.1"; }, false },
        { "16 characters", [] (TestEntry& e) { e.version = "1.0.0.0.0.0.0.01"; }, true },
        { "empty field", [] (TestEntry& e) { e.version = "1..2"; }, true },
        { "same version", [] (TestEntry& e) { e.version = "0.1.2"; }, false },
        { "same with a zero field", [] (TestEntry& e) { e.version = "0.1.2.0"; }, false },
        { "older", [] (TestEntry& e) { e.version = "0.1.1"; }, false },
        { "other server", [] (TestEntry& e) { e.url = "https://elsewhere.test/plugins/setup.sh"; }, false },
        { "base as a prefix of the host", [] (TestEntry& e) { e.url = "https://updates.example.test.evil/plugins/a"; }, false },
        { "dot-dot step", [] (TestEntry& e) { e.url = testBaseUrl + "a/../../setup.sh"; }, false },
        { "dot-dot in a name", [] (TestEntry& e) { e.url = testBaseUrl + "setup..sh"; }, false },
        { "63 digits", [] (TestEntry& e) { e.sha256 = e.sha256.dropLastCharacters (1); }, false },
        { "65 digits", [] (TestEntry& e) { e.sha256 += "a"; }, false },
        { "not hex", [] (TestEntry& e) { e.sha256 = "g" + e.sha256.substring (1); }, false },
        { "upper-case digest", [] (TestEntry& e) { e.sha256 = e.sha256.toUpperCase(); }, true },
        { "600 characters of notes", [] (TestEntry& e) { e.notes = juce::String::repeatedString ("n", 600); }, true },
        { "601 characters of notes", [] (TestEntry& e) { e.notes = juce::String::repeatedString ("n", 601); }, false },
        { "empty notes", [] (TestEntry& e) { e.notes = ""; }, true },
        { "notes beyond ASCII", [] (TestEntry& e) { e.notes = juce::String::fromUTF8 ("Schneller \xc3\xbc\xe2\x82\xac \"quoted\"\n2"); }, true },
    };

    for (const auto& c : cases)
    {
        // A fresh entry for each case keeps the changes from adding up.
        TestEntry entry;
        c.change (entry); // signed over the changed fields, so only the rule decides
        EXPECT_EQ (check (entry).ok, c.ok) << c.what;
    }
}

TEST_F (UpdateManifest, theSignatureCoversExactlyTheSignedText)
{
    TestEntry signedEntry;
    const auto signature = signedEntry.signatureOver (key, testProduct);

    // Puts the signature of the unchanged entry on an altered one.
    auto withSignature = [&signature] (TestEntry e) {
        e.signature = signature;
        return e;
    };

    auto oneCharacter = signedEntry;
    oneCharacter.notes = "Faster start!";
    EXPECT_FALSE (check (withSignature (oneCharacter)).ok);

    auto lineFeed = signedEntry;
    // The notes end the signed text, so trimming them before the check would hide this change.
    lineFeed.notes += "\n";
    EXPECT_FALSE (check (withSignature (lineFeed)).ok);

    // Signed over the lower-case digest; the manifest may write it in upper case.
    auto upper = withSignature (signedEntry);
    upper.sha256 = signedEntry.sha256.toUpperCase();
    const auto r = check (upper);
    EXPECT_TRUE (r.ok);
    // The digest is returned as the manifest wrote it; lower case is used only for the signed
    // text.
    EXPECT_EQ (r.sha256, signedEntry.sha256.toUpperCase());

    TestEntry lowerSigned;
    lowerSigned.sha256 = lowerSigned.sha256.toUpperCase();
    lowerSigned.signature = [&] {
        ovrin::ManifestResult f { lowerSigned.version, lowerSigned.url, lowerSigned.sha256, lowerSigned.notes };
        // Built by hand to keep the digest in upper case. The signed text is a fixed first line,
        // then product, version, URL, digest and notes, joined by line feeds with none at the end.
        auto text = "ovrin-update\n" + testProduct + "\n" + f.version + "\n" + f.url + "\n" + f.sha256 + "\n" + f.notes;
        return juce::Base64::toBase64 (key.sign (text).getData(), 64);
    }();
    EXPECT_FALSE (check (lowerSigned).ok) << "a signature over the upper-case digest must not pass";

    TestKey otherKey;
    auto foreign = signedEntry;
    // The right text signed with a key the updater was not given.
    foreign.signature = signedEntry.signatureOver (otherKey, testProduct);
    EXPECT_FALSE (check (foreign).ok);

    auto shortSignature = signedEntry;
    // 63 bytes make 84 characters of sound Base64 without padding, so it is not the decoding that
    // fails.
    shortSignature.signature = juce::Base64::toBase64 (key.sign ("x").getData(), 63);
    EXPECT_FALSE (check (shortSignature).ok);
}

TEST_F (UpdateManifest, theEntryIsFoundByItsExactName)
{
    // Shows that the default entry passes, so the next line's refusal comes from the name, which
    // differs only in case.
    EXPECT_TRUE (parseManifest (makeManifest (key, {}), testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest (makeManifest (key, {}, "ovrin music player"), testProduct, "0.1.2").ok);
    // Valid JSON of the wrong shape must fail quietly: a string where the entry should be an
    // object, a list in place of the entries, and a list as the root.
    EXPECT_FALSE (parseManifest ("{\"plugins\": {\"Ovrin Music Player\": \"0.1.3\"}}", testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest ("{\"plugins\": []}", testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest ("[1, 2]", testProduct, "0.1.2").ok);
}

TEST_F (UpdateManifest, badTextFailsBeforeOrInTheParser)
{
    const auto good = makeManifest (key, {});
    const auto twelveDeep = "{\"versions\": [[[[[[[[[[[[1]]]]]]]]]]]]}";

    EXPECT_FALSE (parseManifest (makeManifest (key, {}, testProduct, twelveDeep), testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest (good.dropLastCharacters (1), testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest (good.replace ("\"version\":", "\"version\"::"), testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest ({}, testProduct, "0.1.2").ok);

    // A valid manifest padded to exactly the limit passes; one character more does not.
    auto padded = [&good] (int total) {
        // The pad field adds 11 characters besides its spaces: 9 up to the opening quote and 3
        // after the spaces, less the brace it replaces.
        return good.replaceFirstOccurrenceOf ("{", "{\"pad\": \"" + juce::String::repeatedString (" ", total - good.length() - 11) + "\", ");
    };
    // Confirms that sum, so the two checks below really stand on either side of the limit.
    ASSERT_EQ (padded (65536).length(), 65536);
    EXPECT_TRUE (parseManifest (padded (65536), testProduct, "0.1.2").ok);
    EXPECT_FALSE (parseManifest (padded (65537), testProduct, "0.1.2").ok);
}

TEST (VerifySignature, refusesMalformedKeysAndSignatures)
{
    TestKey key;
    const auto sig = key.sign ("text");
    // Must hold first, or the refusals below would prove nothing.
    ASSERT_TRUE (verifySignature ("text", sig, key.publicHex()));
    EXPECT_TRUE (verifySignature ("text", sig, key.publicHex().toUpperCase()));

    // Two digits too few here; the next key has the full 128 characters, but the last two are not
    // hex.
    EXPECT_FALSE (verifySignature ("text", sig, key.publicHex().dropLastCharacters (2)));
    EXPECT_FALSE (verifySignature ("text", sig, key.publicHex().substring (2) + "zz"));
    EXPECT_FALSE (verifySignature ("text", sig, juce::String::repeatedString ("00", 64))); // not on the curve

    // ECDSA needs r and s to be at least 1, so all zeros must not pass with any key.
    juce::MemoryBlock zeros (64, true);
    EXPECT_FALSE (verifySignature ("text", zeros, key.publicHex()));

    juce::MemoryBlock longer (sig);
    // A sound signature with one byte too many is refused, not cut to its first 64 bytes.
    longer.append ("\0", 1);
    EXPECT_FALSE (verifySignature ("text", longer, key.publicHex()));
}
