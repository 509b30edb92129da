/*
 * Tests a cache of analysis results that lives in one compressed file: round trips, the file
 * format, limits on loading, eviction, the timing of saves, and saves that fail or are killed.
 * Files for the loading tests are built here with writeTree, writeCompressed and TreeBytes, apart
 * from the cache's own writer. Checks of what reached the disk go through loaded, which opens a
 * second cache on the same file. Tests that depend on time hand the cache a FakeClock and move it
 * by hand, and each test works in its own temporary folder.
 */
#include "AnalysisCache.h"
#include "support/TestMaterial.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace ovrintest;
using ovrinplayer::AnalysisCache;
using ovrinplayer::AnalysisResult;
using ovrinplayer::CacheEntry;

constexpr int points = AnalysisResult::wavePoints;

// A clock that moves only when a test sets now. The function from get keeps a pointer to this
// object, so the clock must be declared before the cache that uses it and must stay in place.
struct FakeClock
{
    juce::uint32 now = 0;
    AnalysisCache::Clock get()
    {
        return [this] { return now; };
    }
};

// Derives every value from the seed, so a test can rebuild the expected result instead of keeping
// it. Seed 4 gives lufs -15, peak -5, bpm 84, key 3, not mono and 36 seconds. The keys run from -1
// to 23, the same range that the loader clamps to.
AnalysisResult makeResult (int seed)
{
    AnalysisResult r;
    r.waveform.resize (points);

    for (int i = 0; i < points; ++i)
        r.waveform[(size_t) i] = 0.5f + 0.5f * std::sin (0.01f * (float) (i * (seed + 1)));

    r.lufs = -14.0f - (float) (seed % 20) * 0.25f;
    r.peak = -1.0f - (float) (seed % 7);
    r.bpm = 80.0f + (float) (seed % 90);
    r.key = seed % 25 - 1;
    r.mono = seed % 3 == 0;
    r.seconds = 30.0 + seed * 1.5;
    return r;
}

// Compares exactly, without a tolerance, because these values must survive the file unchanged. The
// waveform is left to the caller, since it is stored in steps of 1/255 and does not come back as
// it went in.
void expectSameValues (const AnalysisResult& a, const AnalysisResult& b)
{
    EXPECT_EQ (a.lufs, b.lufs);
    EXPECT_EQ (a.peak, b.peak);
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.key, b.key);
    EXPECT_EQ (a.mono, b.mono);
    EXPECT_EQ (a.seconds, b.seconds);
}

// Copies the stored bytes as unsigned values, so that 255 does not compare as -1.
std::vector<juce::uint8> waveOf (const CacheEntry& e)
{
    auto* p = static_cast<const juce::uint8*> (e.wave.getData());
    return { p, p + e.wave.getSize() };
}

// Writes a zlib stream at the default level. An existing file is deleted first because
// FileOutputStream would append to it. The declaration order matters too: zip is destroyed before
// out, and its destructor writes the end of the compressed data into out.
void writeCompressed (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::GZIPCompressorOutputStream zip (out, -1, 0);
    zip.write (data, size);
}

void writeTree (const juce::File& file, const juce::ValueTree& tree)
{
    juce::MemoryOutputStream raw;
    tree.writeToStream (raw);
    writeCompressed (file, raw.getData(), raw.getDataSize());
}

// Builds an empty root of the type and version that the loader accepts. The version may be given
// as another type to test the type check, and a void value leaves the property out altogether.
juce::ValueTree cacheRoot (const juce::var& version = 2)
{
    juce::ValueTree root ("analysis");

    if (! version.isVoid())
        root.setProperty ("version", version, nullptr);

    return root;
}

// Builds an entry that loads as it stands, with a wave that counts 0 to 255 over and over. Tests
// then spoil a single property through setProperty, so that a rejection can only come from that
// property.
juce::ValueTree track (const juce::String& id, double lufs = -12.0, size_t waveSize = points)
{
    juce::MemoryBlock wave (waveSize, true);

    for (size_t i = 0; i < waveSize; ++i)
        wave[i] = (char) (i % 256);

    juce::ValueTree t ("track");
    t.setProperty ("id", id, nullptr);
    t.setProperty ("lufs", lufs, nullptr);
    t.setProperty ("peak", -0.5, nullptr);
    t.setProperty ("bpm", 120.0, nullptr);
    t.setProperty ("key", 4, nullptr);
    t.setProperty ("mono", false, nullptr);
    t.setProperty ("seconds", 200.0, nullptr);
    t.setProperty ("used", (juce::int64) 1, nullptr);
    t.setProperty ("wave", wave, nullptr);
    return t;
}

// Opens a new cache on the file, so that what it holds was read from disk and not left in the
// memory of the cache that saved it.
std::unique_ptr<AnalysisCache> loaded (const juce::File& file)
{
    auto cache = std::make_unique<AnalysisCache> (file);
    cache->loadCache();
    return cache;
}

/** The framework's binary tree form, written field by field, for data its writer never makes. */
struct TreeBytes
{
    ByteWriter w;

    // Writes a compressed integer: a byte with the number of magnitude bytes and the sign in its
    // top bit, then the magnitude with the lowest byte first. 300 becomes 0x02 0x2c 0x01, -1
    // becomes 0x81 0x01, and 0 is a single zero byte.
    TreeBytes& number (juce::int64 v)
    {
        const auto magnitude = (juce::uint32) (v < 0 ? -v : v);
        int n = 0;

        // The test of n comes first so that the shift never reaches 32, the full width of the
        // type.
        while (n < 4 && (magnitude >> (8 * n)) != 0)
            ++n;

        w.u8 (n | (v < 0 ? 0x80 : 0));

        for (int i = 0; i < n; ++i)
            w.u8 ((int) ((magnitude >> (8 * i)) & 0xff));

        return *this;
    }

    // Names are UTF-8 closed by a zero byte, with no length in front, so a reader has to search
    // for the end.
    TreeBytes& name (const juce::String& s)
    {
        w.text (s.toRawUTF8()).u8 (0);
        return *this;
    }

    // A value starts with its size, here 5 for the type marker and four bytes of data. Marker 1
    // stands for an int.
    TreeBytes& intValue (int v)
    {
        number (5).w.u8 (1).u32le ((juce::uint32) v);
        return *this;
    }

    // The root "analysis" with version 2 and the given number of children to follow.
    TreeBytes& root (juce::int64 children)
    {
        // The order is that of the format: type name, property count, the properties, child count.
        // The children must follow from the caller, and nothing checks that their number agrees
        // with the count, which the hostile cases rely on.
        name ("analysis").number (1).name ("version").intValue (2);
        return number (children);
    }
};

TEST (AnalysisCache, KeyIsPathSizeAndTimeOnLines)
{
    TempFolder folder;
    auto f = folder.write ("a b.wav", Bytes (1234, 1));
    const auto time = f.getLastModificationTime().toMilliseconds();

    // The expected time is read back from the file, so the test holds whatever the file system's
    // time resolution is.
    EXPECT_EQ (AnalysisCache::makeKey (f), f.getFullPathName() + "\n1234\n" + juce::String (time));
    // The form with explicit values touches no file and writes a size of -1 as it is.
    EXPECT_EQ (AnalysisCache::makeKey ("/x/y.flac", -1, 1700000000123), "/x/y.flac\n-1\n1700000000123");
}

TEST (AnalysisCache, RoundTripKeepsValuesAndQuantisesTheWaveform)
{
    TempFolder folder;
    const auto file = folder.file ("data/analysis.cache");
    FakeClock clock;

    // Covers the rounding of exact halves. The first point is the largest, and the others are
    // scaled by 255 / 255, so they reach the rounding step unchanged.
    AnalysisResult ties = makeResult (7);
    std::fill (ties.waveform.begin(), ties.waveform.end(), 0.0f);
    ties.waveform[0] = 255.0f; // the divisor is then 255, so these are exact halves
    ties.waveform[1] = 2.5f;
    ties.waveform[2] = 3.5f;
    ties.waveform[3] = 0.5f;
    ties.waveform[4] = 127.49f;

    // An all-zero waveform has no largest point to divide by. It must come back as zeros and not
    // as the result of 0 / 0.
    AnalysisResult silent = makeResult (2);
    std::fill (silent.waveform.begin(), silent.waveform.end(), 0.0f);

    // The first key holds non-ASCII characters, so the round trip covers UTF-8 in the stored ids
    // as well.
    const std::vector<std::pair<juce::String, AnalysisResult>> stored {
        { AnalysisCache::makeKey ("/music/Caf\xc3\xa9 \xe2\x99\xab.flac", 123456, 1700000000000), makeResult (1) },
        { AnalysisCache::makeKey ("/music/ties.wav", 1, 2), ties },
        { AnalysisCache::makeKey ("/music/silence.wav", 3, 4), silent },
    };

    {
        AnalysisCache cache (file, clock.get());

        for (auto& [key, result] : stored)
            cache.storeInCache (key, result);

        EXPECT_FALSE (file.exists()); // the first minute is not over
        EXPECT_EQ (cache.getDirtyCount(), 3);
        ASSERT_TRUE (cache.saveCache());
        EXPECT_EQ (cache.getDirtyCount(), 0);
    }

    // Only the file connects this cache with the one above, which has been destroyed by now.
    auto fresh = loaded (file);
    ASSERT_EQ (fresh->size(), stored.size());

    for (auto& [key, result] : stored)
    {
        AnalysisResult found;
        ASSERT_TRUE (fresh->findInCache (key, found)) << key;
        expectSameValues (found, result);
        ASSERT_EQ (found.waveform.size(), (size_t) points);

        const auto largest = *std::max_element (result.waveform.begin(), result.waveform.end());

        for (size_t i = 0; i < (size_t) points; ++i)
        {
            // Repeats the scaling that the cache is expected to use. The floor of 1e-9 keeps the
            // division defined for the silent waveform, and nearbyint rounds halves to the even
            // neighbour in the default rounding mode.
            const auto expected = std::nearbyint (result.waveform[i] * 255.0 / std::max ((double) largest, 1e-9));
            ASSERT_EQ (found.waveform[i], (float) expected / 255.0f) << key << " point " << i;
        }
    }

    // Halves go to the even number: 2.5 becomes 2, 3.5 becomes 4 and 0.5 becomes 0. Rounding
    // halves up would give 3, 4 and 1.
    const auto tiesWave = waveOf (fresh->getEntries().at (stored[1].first));
    EXPECT_EQ ((std::vector<int> { tiesWave[0], tiesWave[1], tiesWave[2], tiesWave[3], tiesWave[4] }),
               (std::vector<int> { 255, 2, 4, 0, 127 }));
    EXPECT_EQ (waveOf (fresh->getEntries().at (stored[2].first)), std::vector<juce::uint8> (points, 0));
}

// The file is what other builds of the player read: a zlib stream at the default level, checked
// by an independent inflater, holding the tree with its properties in order and of their types.
TEST (AnalysisCache, SavedFileIsAZlibStreamOfTheTreeWithTypedPropertiesInOrder)
{
    TempFolder folder;
    const auto file = folder.file ("analysis.cache");
    const auto key = AnalysisCache::makeKey ("/music/a.flac", 10, 20);
    FakeClock clock;

    {
        AnalysisCache cache (file, clock.get());
        cache.storeInCache (key, makeResult (4));
        ASSERT_TRUE (cache.saveCache());
    }

    const auto bytes = readBytes (file);
    ASSERT_GE (bytes.size(), 2u);
    EXPECT_EQ (bytes[0], 0x78); // deflate with a 32 KiB window
    EXPECT_EQ (bytes[1], 0x9c); // the default level

    // Python's zlib module does the inflating, so an error shared by the framework's compressor
    // and decompressor could not hide here. The test needs python3 at this path.
    const auto raw = folder.file ("tree.bin");
    const auto inflate = "import sys, zlib; open (sys.argv[2], 'wb').write (zlib.decompress (open (sys.argv[1], 'rb').read()))";
    ASSERT_EQ (runProgram ({ "/usr/bin/python3", "-c", inflate, file.getFullPathName(), raw.getFullPathName() }), 0);
    const auto treeBytes = readBytes (raw);
    const auto root = juce::ValueTree::readFromData (treeBytes.data(), treeBytes.size());

    ASSERT_TRUE (root.hasType ("analysis"));
    ASSERT_EQ (root.getNumProperties(), 1);
    EXPECT_EQ (root.getPropertyName (0).toString(), "version");
    EXPECT_TRUE (root["version"].isInt());
    EXPECT_EQ ((int) root["version"], 2);
    ASSERT_EQ (root.getNumChildren(), 1);

    const auto track = root.getChild (0);
    EXPECT_TRUE (track.hasType ("track"));

    using Check = bool (juce::var::*)() const noexcept;
    // Pairs each property name with the var method that must hold for its value. isInt and isInt64
    // answer for different stored types, so a "key" written as a 64-bit number would fail.
    const std::vector<std::pair<const char*, Check>> expected {
        { "id", &juce::var::isString },
        { "lufs", &juce::var::isDouble },
        { "peak", &juce::var::isDouble },
        { "bpm", &juce::var::isDouble },
        { "key", &juce::var::isInt },
        { "mono", &juce::var::isBool },
        { "seconds", &juce::var::isDouble },
        { "used", &juce::var::isInt64 },
        { "wave", &juce::var::isBinaryData },
    };

    // With the count fixed first, the loop below covers every property, and an extra one would
    // already have failed.
    ASSERT_EQ (track.getNumProperties(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
    {
        const auto [name, isOfType] = expected[(size_t) i];
        EXPECT_EQ (track.getPropertyName (i).toString(), name);
        EXPECT_TRUE ((track[name].*isOfType)()) << name;
    }

    EXPECT_EQ (track["id"].toString(), key);
    EXPECT_EQ ((double) track["lufs"], (double) makeResult (4).lufs);
    // The first use in an empty cache gets stamp 1.
    EXPECT_EQ ((juce::int64) track["used"], 1);
    EXPECT_EQ (track["wave"].getBinaryData()->getSize(), (size_t) points);
}

TEST (AnalysisCache, LoadingSkipsBadEntriesClampsAndLetsTheLaterDuplicateWin)
{
    TempFolder folder;
    const auto file = folder.file ("analysis.cache");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // One tree holds all the cases, which also shows that a bad entry does not stop the loader
    // from reading those after it.
    auto root = cacheRoot();
    root.appendChild (track ("good"), nullptr);
    // The wave must have exactly the expected number of bytes, so one too few and one too many are
    // both tried.
    root.appendChild (track ("short wave", -12.0, points - 1), nullptr);
    root.appendChild (track ("long wave", -12.0, points + 1), nullptr);
    // The text has as many characters as a valid wave has bytes, so only its type can get it
    // rejected.
    root.appendChild (track ("wave as text").setProperty ("wave", juce::String::repeatedString ("a", points), nullptr), nullptr);
    root.appendChild (track ("").setProperty ("lufs", -1.0, nullptr), nullptr);
    root.appendChild (track ("id as number").setProperty ("id", 5, nullptr), nullptr);
    auto noId = track ("no id");
    noId.removeProperty ("id", nullptr);
    root.appendChild (noId, nullptr);
    // A value that is not finite drops the entry, whereas a finite value out of range, as in
    // "high" and "low" below, is clamped and the entry kept.
    root.appendChild (track ("nan lufs", nan), nullptr);
    root.appendChild (track ("inf peak").setProperty ("peak", -inf, nullptr), nullptr);
    root.appendChild (track ("nan bpm").setProperty ("bpm", nan, nullptr), nullptr);
    root.appendChild (track ("inf seconds").setProperty ("seconds", inf, nullptr), nullptr);
    // The expected clamps are lufs 45 to 30, bpm -3 to 0, key 40 to 23, peak -1000 to -100,
    // seconds 1000000 to 86400 (one day) and used -5 to 0.
    root.appendChild (track ("high", 45.0)
                          .setProperty ("bpm", -3.0, nullptr)
                          .setProperty ("key", 40, nullptr)
                          .setProperty ("peak", -1000.0, nullptr)
                          .setProperty ("seconds", 1e6, nullptr)
                          .setProperty ("used", (juce::int64) -5, nullptr),
                      nullptr);
    // Takes the other end of each range: lufs to -100, bpm 1000 to 400, key -7 to -1, peak to 30
    // and seconds -1 to 0.
    root.appendChild (track ("low", -1e300)
                          .setProperty ("bpm", 1000.0, nullptr)
                          .setProperty ("key", -7, nullptr)
                          .setProperty ("peak", 1e300, nullptr)
                          .setProperty ("seconds", -1.0, nullptr)
                          .setProperty ("mono", true, nullptr),
                      nullptr);
    // Converting 1e300 straight to an int is undefined in C++, so the limit has to be applied
    // while the value is still a double. The entry is expected with key 23.
    root.appendChild (track ("key out of int range").setProperty ("key", 1e300, nullptr), nullptr);
    root.appendChild (track ("twice", -10.0), nullptr);
    root.appendChild (track ("twice", -20.0), nullptr);
    // The type name of a child does not matter to the loader, and a property it does not know,
    // here an array, is passed over.
    auto other = track ("other type", -9.0);
    juce::Array<juce::var> list { 1, "x" };
    other.setProperty ("note", list, nullptr);
    juce::ValueTree otherType ("item");
    otherType.copyPropertiesFrom (other, nullptr);
    root.appendChild (otherType, nullptr);
    writeTree (file, root);

    auto cache = loaded (file);
    const auto& e = cache->getEntries();

    std::vector<juce::String> ids;

    for (auto& [id, entry] : e)
        ids.push_back (id);

    // Sorted so that the comparison does not depend on the order in which the entries are visited.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<juce::String> { "good", "high", "key out of int range", "low", "other type", "twice" }));

    const auto& good = e.at ("good");
    EXPECT_EQ (good.lufs, -12.0f);
    EXPECT_EQ (good.peak, -0.5f);
    EXPECT_EQ (good.bpm, 120.0f);
    EXPECT_EQ (good.key, 4);
    EXPECT_FALSE (good.mono);
    EXPECT_EQ (good.seconds, 200.0);
    EXPECT_EQ (good.used, 1u);
    // Point 300 holds 44, which shows that the bytes are kept in place and without scaling.
    EXPECT_EQ (waveOf (good)[300], 300 % 256);

    const auto& high = e.at ("high");
    EXPECT_EQ ((std::vector<double> { high.lufs, high.bpm, (double) high.key, high.peak, high.seconds, (double) high.used }),
               (std::vector<double> { 30, 0, 23, -100, 86400, 0 }));

    const auto& low = e.at ("low");
    EXPECT_EQ ((std::vector<double> { low.lufs, low.bpm, (double) low.key, low.peak, low.seconds }),
               (std::vector<double> { -100, 400, -1, 30, 0 }));
    EXPECT_TRUE (low.mono);
    EXPECT_EQ (e.at ("key out of int range").key, 23);
    EXPECT_EQ (e.at ("twice").lufs, -20.0f);
    EXPECT_EQ (e.at ("other type").lufs, -9.0f);
}

TEST (AnalysisCache, StampsContinueAfterTheHighestLoadedAndStayInRange)
{
    TempFolder folder;
    const auto file = folder.file ("analysis.cache");
    FakeClock clock;

    auto root = cacheRoot();
    root.appendChild (track ("seven").setProperty ("used", (juce::int64) 7, nullptr), nullptr);
    root.appendChild (track ("three").setProperty ("used", (juce::int64) 3, nullptr), nullptr);
    writeTree (file, root);

    {
        // loadCache is not called here. The new entry can only get stamp 8, one above the 7 in the
        // file, if storing loads the file first.
        AnalysisCache cache (file, clock.get());
        cache.storeInCache ("new", makeResult (1));
        EXPECT_EQ (cache.getEntries().at ("new").used, 8u);
    }

    // A stored stamp beyond 32 bits is the largest stamp; later uses must still be the newest.
    root.appendChild (track ("huge").setProperty ("used", (juce::int64) 1 << 40, nullptr), nullptr);
    writeTree (file, root);

    AnalysisCache cache (file, clock.get());
    cache.loadCache();
    // Checked before the next store, because giving out a newer stamp may change the stored ones.
    EXPECT_EQ (cache.getEntries().at ("huge").used, std::numeric_limits<juce::uint32>::max());

    // One more than the largest 32-bit stamp would wrap to 0 and make the newest entry look the
    // oldest. The checks below therefore compare the order of the stamps, seven < huge < new <
    // three, and not their values.
    cache.storeInCache ("new", makeResult (1));
    AnalysisResult found;
    ASSERT_TRUE (cache.findInCache ("three", found));

    const auto& e = cache.getEntries();
    EXPECT_LT (e.at ("seven").used, e.at ("huge").used);
    EXPECT_LT (e.at ("huge").used, e.at ("new").used);
    EXPECT_LT (e.at ("new").used, e.at ("three").used);
    EXPECT_EQ (cache.getUseCounter(), e.at ("three").used);
}

// Each of these files is ignored as a whole and replaced by the next save.
TEST (AnalysisCache, ForeignDamagedAndOversizedFilesAreIgnoredAndReplaced)
{
    TempFolder folder;

    auto validTree = cacheRoot();
    validTree.appendChild (track ("a"), nullptr);
    juce::MemoryOutputStream validRaw;
    validTree.writeToStream (validRaw);

    const auto validFile = folder.file ("valid.cache");
    writeTree (validFile, validTree);
    const auto validBytes = readBytes (validFile);
    // Shows that the unchanged file loads, so that the rejections below come from the one thing
    // each case alters.
    ASSERT_EQ (loaded (validFile)->size(), 1u);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
    };

    // Adds a valid entry to the given root, so that an empty cache means the entry was refused
    // along with the root and not that there was nothing to load.
    auto withRoot = [] (juce::ValueTree root) {
        root.appendChild (track ("a"), nullptr);
        return [root] (const juce::File& f) { writeTree (f, root); };
    };

    const std::vector<Case> cases {
        { "missing", [] (const juce::File&) {} },
        { "version 1", withRoot (cacheRoot (1)) },
        { "version 3", withRoot (cacheRoot (3)) },
        { "no version", withRoot (cacheRoot (juce::var())) },
        { "version as text", withRoot (cacheRoot ("2")) },
        { "version as double", withRoot (cacheRoot (2.0)) },
        { "other root", withRoot (juce::ValueTree ("playlist").setProperty ("version", 2, nullptr)) },
        { "empty", [] (const juce::File& f) { f.replaceWithData ("", 0); } },
        { "not compressed", [&] (const juce::File& f) { f.replaceWithData (validRaw.getData(), validRaw.getDataSize()); } },
        { "garbage", [] (const juce::File& f) { f.replaceWithText ("\x78\x9c not a cache at all"); } },
        { "compressed data cut short",
          [&] (const juce::File& f) { f.replaceWithData (validBytes.data(), validBytes.size() / 2); } },
        { "tree cut short",
          [&] (const juce::File& f) { writeCompressed (f, validRaw.getData(), validRaw.getDataSize() - 1); } },
        { "over 64 MiB",
          [&] (const juce::File& f) {
              // Growing the file adds zeros after the complete compressed data. The content stays
              // readable, so only the size, one byte over the cap, can reject it.
              f.replaceWithData (validBytes.data(), validBytes.size());
              std::filesystem::resize_file (f.getFullPathName().toStdString(), AnalysisCache::maxFileBytes + 1);
          } },
        { "tree over 256 MiB",
          [&] (const juce::File& f) {
              // The padding alone fills the tree limit and the rest pushes it over. Zeros compress
              // to very little, so the file itself stays under the file cap and the limit on the
              // inflated size is what gets tested.
              auto root = cacheRoot();
              root.appendChild (track ("a"), nullptr);
              root.appendChild (juce::ValueTree ("padding").setProperty ("bulk", juce::MemoryBlock ((size_t) AnalysisCache::maxTreeBytes, true), nullptr),
                                nullptr);
              writeTree (f, root);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (juce::String ("case-") + c.name + "/analysis.cache");
        file.getParentDirectory().createDirectory();
        c.write (file);

        FakeClock clock;
        AnalysisCache cache (file, clock.get());
        cache.loadCache();
        // An ignored file still counts as loaded.
        EXPECT_TRUE (cache.isLoaded());
        EXPECT_EQ (cache.size(), 0u);

        cache.storeInCache ("b", makeResult (3));
        ASSERT_TRUE (cache.saveCache());

        // The file now holds only "b"; the entry "a" from the rejected file must not come back.
        auto again = loaded (file);
        EXPECT_EQ (again->size(), 1u);
        EXPECT_EQ (again->getEntries().count ("b"), 1u);
    }

    // The size cap itself: the same padding up to exactly 64 MiB still loads.
    const auto atCap = folder.file ("at-cap.cache");
    // Zeros after the end of the compressed data do no harm as long as the file keeps within the
    // cap.
    atCap.replaceWithData (validBytes.data(), validBytes.size());
    std::filesystem::resize_file (atCap.getFullPathName().toStdString(), AnalysisCache::maxFileBytes);
    EXPECT_EQ (loaded (atCap)->size(), 1u);
}

// The framework's tree reader believes every count and size; none of these may crash, hang or
// exhaust memory, and each gives an empty cache.
TEST (AnalysisCache, HostileTreesGiveAnEmptyCacheQuickly)
{
    TempFolder folder;
    const auto waveBytes = Bytes ((size_t) points, 7);

    // Writes the start of a track with the id "a" as its first property: size 3 covers marker 5
    // for a string, the letter and its closing zero. The caller still owes properties - 1
    // properties and the child count.
    auto trackHead = [&] (TreeBytes& t, int properties) {
        t.name ("track").number (properties).name ("id").number (3).w.u8 (5).text ("a").u8 (0);
    };

    struct Case
    {
        const char* name;
        std::function<void (TreeBytes&)> build;
    };

    const std::vector<Case> cases {
        { "nesting a million levels deep",
          [] (TreeBytes& t) {
              // Each level announces one child and the last announces none, so the tree is well
              // formed. A reader that calls itself for each level would run out of stack.
              t.root (1);
              for (int i = 0; i < 1000000; ++i)
                  t.name ("x").number (0).number (1);
              t.name ("x").number (0).number (0);
          } },
        { "child count of two billion",
          [&] (TreeBytes& t) {
              // Only one child follows the count, so a loop that trusts the number would go on
              // long after the data has ended.
              t.root (0x7fffffff);
              trackHead (t, 1);
              t.number (0);
          } },
        { "binary size of two gigabytes",
          [&] (TreeBytes& t) {
              t.root (1);
              trackHead (t, 2);
              // Marker 8 stands for binary data. The claimed size is 0x7fffffff, but only a wave's
              // worth of bytes follows, so allocating by the claim would cost 2 GiB.
              t.name ("wave").number (0x7fffffff).w.u8 (8).raw (waveBytes);
              t.number (0);
          } },
        { "array of two billion elements",
          [&] (TreeBytes& t) {
              t.root (1);
              trackHead (t, 2);
              // The value size of 6 covers marker 7 for an array and the five bytes of the element
              // count, and no room is left for the elements it claims.
              t.name ("list").number (6).w.u8 (7);
              t.number (0x7fffffff).number (0).number (0);
          } },
        { "arrays nested a million deep",
          [&] (TreeBytes& t) {
              t.root (1);
              trackHead (t, 2);
              t.name ("list");
              // Arrays may hold arrays, so a limit on the depth of child trees alone would not
              // stop this one.
              for (int i = 0; i < 1000000; ++i)
                  t.number (6).w.u8 (7), t.number (1);
              t.number (0).number (0);
          } },
        { "a million property names",
          [&] (TreeBytes& t) {
              t.root (1);
              trackHead (t, 1000001);
              // The framework keeps identifier names in a shared pool, so turning each of these
              // into one would mean a million insertions there.
              for (int i = 0; i < 1000000; ++i)
                  t.name ("p" + juce::String (i)).number (0);
              t.number (0);
          } },
        { "a type name of 64 MiB",
          [] (TreeBytes& t) {
              t.root (1);
              // The name does end in a zero, but only after 64 MiB. The three zero bytes on the
              // next line close the name and give no properties and no children.
              t.w.bytes.insert (t.w.bytes.end(), (size_t) 64 << 20, 'x');
              t.w.u8 (0).u8 (0).u8 (0);
          } },
        { "property count of two billion",
          [&] (TreeBytes& t) {
              t.root (1);
              trackHead (t, 0x7fffffff);
              t.number (0);
          } },
        { "more than a million items, beside a good entry",
          [&] (TreeBytes& t) {
              t.root (2);
              trackHead (t, 2);
              // This entry is complete, and its size of points + 1 covers the marker and the wave.
              // The cache must still be empty, so passing the item limit rejects the whole file
              // and not just the child that passes it.
              t.name ("wave").number (points + 1).w.u8 (8).raw (waveBytes);
              t.number (0);
              t.name ("x").number (1).name ("list").number (6).w.u8 (7);
              t.number (1000000).w.zeros (1000000); // empty elements, one byte each
              t.number (0);
          } },
        { "negative counts",
          [&] (TreeBytes& t) {
              // A property count of -1 would become a huge number if it were taken as unsigned.
              // The zeros after it keep the data from ending at once.
              t.name ("analysis").number (-1);
              t.w.zeros (16);
          } },
        { "smallest negative number",
          [&] (TreeBytes& t) {
              // 0x84 announces four bytes and a negative sign. -2147483648 has no positive
              // counterpart in 32 bits, so code that negates it to get a usable count does not get
              // one.
              t.name ("analysis").w.u8 (0x84).u32le (0x80000000u);
              t.w.zeros (16);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TreeBytes t;
        c.build (t);
        const auto file = folder.file ("analysis.cache");
        writeCompressed (file, t.w.bytes.data(), t.w.bytes.size());

        const auto start = std::chrono::steady_clock::now();
        auto cache = loaded (file);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        EXPECT_EQ (cache->size(), 0u);
        EXPECT_LT (seconds, 5.0); // a hang guard only; the figure belongs to the benchmark
    }
}

TEST (AnalysisCache, StoreBeyondTheLimitDropsTheLeastRecentlyUsedTenth)
{
    TempFolder folder;
    FakeClock clock;
    AnalysisCache cache (folder.file ("analysis.cache"), clock.get());
    const auto result = makeResult (5);

    // Stamps rise with i, so k0 starts as the least recently used. The clock stays at 0, which
    // keeps these stores from saving.
    for (int i = 0; i < AnalysisCache::maxEntries; ++i)
        cache.storeInCache ("k" + juce::String (i), result);

    EXPECT_EQ (cache.size(), (size_t) AnalysisCache::maxEntries);

    // A full cache passes the loader's limits.
    ASSERT_TRUE (cache.saveCache());
    EXPECT_EQ (loaded (cache.getFile())->size(), (size_t) AnalysisCache::maxEntries);
    // Removed so that the last line of the test can tell whether the eviction wrote a file.
    ASSERT_TRUE (cache.getFile().deleteFile());

    AnalysisResult found;
    ASSERT_TRUE (cache.findInCache ("k0", found)); // now the most recently used but one

    // The store makes 50001 entries and drops the 5000 oldest, leaving 45001. The lookup above
    // saved k0, so k1 to k5000 go and k5001 is the oldest left.
    cache.storeInCache ("last", result);

    EXPECT_EQ (cache.size(), (size_t) AnalysisCache::maxEntries + 1 - 5000);
    const auto& e = cache.getEntries();
    EXPECT_EQ (e.count ("k0"), 1u);
    EXPECT_EQ (e.count ("last"), 1u);
    EXPECT_EQ (e.count ("k5001"), 1u);

    int goneEarly = 0;

    // Counts the missing keys, so that a mistake gives one failure with a number and not up to
    // 5000 separate ones.
    for (int i = 1; i <= 5000; ++i)
        goneEarly += (int) (e.count ("k" + juce::String (i)) == 0);

    EXPECT_EQ (goneEarly, 5000);
    EXPECT_FALSE (cache.getFile().exists()); // the clock stood still since the save
}

TEST (AnalysisCache, AFullCacheTooLargeForTheLoaderLosesItsOldestEntriesInsteadOfAllOfThem)
{
    // Noisy waveforms and long, varied paths hardly compress: 50000 of them pass the file limit.
    TempFolder folder;
    FakeClock clock;
    AnalysisCache cache (folder.file ("analysis.cache"), clock.get());
    // A fixed seed gives the same keys and waveforms on every run.
    juce::Random random (11);
    AnalysisResult result = makeResult (3);
    juce::StringArray keys;

    for (int i = 0; i < AnalysisCache::maxEntries; ++i)
    {
        for (auto& point : result.waveform)
            point = random.nextFloat();

        juce::String path ("/music/");

        // 400 random letters out of 26 carry about 4.7 bits each, or some 235 bytes for a path,
        // which compression cannot remove.
        for (int c = 0; c < 400; ++c)
            path << (juce::juce_wchar) ('a' + random.nextInt (26));

        keys.add (AnalysisCache::makeKey (path + "/" + juce::String (i) + ".flac", 1000 + i, 1700000000000LL + i));
        cache.storeInCache (keys[i], result);
    }

    ASSERT_TRUE (cache.saveCache());
    // Entries dropped to fit the limit do not stay pending; the save counts as complete.
    EXPECT_EQ (cache.getDirtyCount(), 0);
    EXPECT_LE (cache.getFile().getSize(), AnalysisCache::maxFileBytes);
    EXPECT_LT (cache.size(), (size_t) AnalysisCache::maxEntries);

    const auto reloaded = loaded (cache.getFile());
    // The cache in memory must shrink along with the file, or the two would disagree until the
    // next start.
    EXPECT_EQ (reloaded->size(), cache.size());
    EXPECT_EQ (reloaded->getEntries().count (keys[keys.size() - 1]), 1u); // the newest stays
    EXPECT_EQ (reloaded->getEntries().count (keys[0]), 0u);               // the oldest went first
}

TEST (AnalysisCache, SavesAtMostOnceAMinuteAcrossTheClocksWrap)
{
    TempFolder folder;
    const auto file = folder.file ("analysis.cache");
    FakeClock clock;
    AnalysisCache cache (file, clock.get());

    // The cache was created at 0, and the first minute runs from there although nothing has been
    // saved yet.
    clock.now = 1000;
    cache.storeInCache ("a", makeResult (1));
    clock.now = 60000; // exactly a minute after the start: not more than a minute
    cache.storeInCache ("b", makeResult (2));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (cache.getDirtyCount(), 2);

    // One millisecond more than a minute since the start, so this store itself triggers the save
    // and all three entries are written.
    clock.now = 60001;
    cache.storeInCache ("c", makeResult (3));
    EXPECT_TRUE (file.exists());
    EXPECT_EQ (cache.getDirtyCount(), 0);
    EXPECT_EQ (loaded (file)->size(), 3u);

    // Idle saves follow the same minute, and only when something changed.
    clock.now = 60001 + 30000;
    // Only 30 seconds after the save at 60001, so neither the store nor the idle call may write.
    cache.storeInCache ("d", makeResult (4));
    cache.saveIfDue();
    EXPECT_EQ (cache.getDirtyCount(), 1);
    clock.now = 60001 + 60001;
    cache.saveIfDue();
    EXPECT_EQ (cache.getDirtyCount(), 0);
    EXPECT_EQ (loaded (file)->size(), 4u);

    // Nothing has changed since the last save. With the file gone, any write by the idle call
    // would show, even though more than a minute has passed.
    ASSERT_TRUE (file.deleteFile());
    clock.now += 120000;
    cache.saveIfDue();
    EXPECT_FALSE (file.exists());

    // The last attempt just before the counter wraps.
    clock.now = 0xffffff00u;
    // Nothing is pending, so this returns true without writing, as the missing file shows further
    // down. It still sets the time from which the next minute runs.
    ASSERT_TRUE (cache.saveCache());
    // The sum wraps to 59744. Unsigned subtraction still gives an elapsed 60000, which is not yet
    // more than a minute, and the next step gives 60001. Comparing the two times directly would go
    // wrong here.
    clock.now = 0xffffff00u + 60000u;
    cache.storeInCache ("e", makeResult (5));
    EXPECT_FALSE (file.exists());
    clock.now = 0xffffff00u + 60001u;
    cache.saveIfDue();
    EXPECT_TRUE (file.exists());
    EXPECT_EQ (cache.getDirtyCount(), 0);
}

TEST (AnalysisCache, FailedWritesKeepTheOldFileAndTheChangesPending)
{
    TempFolder folder;
    const auto file = folder.file ("data/analysis.cache");
    FakeClock clock;

    {
        AnalysisCache old (file, clock.get());
        old.storeInCache ("old", makeResult (1));
        ASSERT_TRUE (old.saveCache());
    }

    const auto oldBytes = readBytes (file);

    AnalysisCache cache (file, clock.get());

    // The clock stays at 0, so all 300 stores stay pending. Together with "old" from the file the
    // cache holds 301 entries.
    for (int i = 0; i < 300; ++i)
        cache.storeInCache ("new " + juce::String (i), makeResult (i));

    const auto pending = cache.getDirtyCount();
    ASSERT_EQ (pending, 300);

    // The size of the file that this save writes, for write limits around it: a child saves the
    // same entries with the same stamps, then the old file is put back.
    ASSERT_EQ (runInChild ([&] { return cache.saveCache() ? 0 : 1; }), 0);
    const auto newSize = file.getSize();
    // Makes sure that every write limit tried below, 16384 included, is smaller than the file and
    // really cuts it short.
    ASSERT_GT (newSize, 20000);
    ASSERT_TRUE (file.replaceWithData (oldBytes.data(), oldBytes.size()));

    // Compares the bytes and then loads them, so the old file must be both untouched and still
    // usable.
    auto expectOldFile = [&] {
        EXPECT_EQ (readBytes (file), oldBytes);
        auto check = loaded (file);
        EXPECT_EQ (check->size(), 1u);
        EXPECT_EQ (check->getEntries().count ("old"), 1u);
    };

    // A full disk: the write limit of a child process cuts the temporary file at that size.
    for (const auto limit : { (juce::int64) 0, (juce::int64) 100, (juce::int64) 16384, newSize / 2, newSize - 1 })
    {
        SCOPED_TRACE (limit);
        const auto code = runInChild ([&] {
            // By default SIGXFSZ ends a process that writes past its limit. Ignored, it lets the
            // write return an error, as a full disk would. The limit is set in a child because an
            // ordinary process cannot raise its hard limit again.
            std::signal (SIGXFSZ, SIG_IGN);
            const rlimit l { (rlim_t) limit, (rlim_t) limit };
            setrlimit (RLIMIT_FSIZE, &l);

            // The exit code tells the failures apart: 1 for a save that claimed success, 2 for one
            // that failed but lost count of the pending changes.
            if (cache.saveCache())
                return 1;

            return cache.getDirtyCount() == pending ? 0 : 2;
        });
        EXPECT_EQ (code, 0);
        expectOldFile();
    }

    // The temporary file's place is taken by a folder that cannot be removed.
    const auto blocker = cache.getTemporaryFile();
    // The file inside keeps the folder from being removed as an empty one would be.
    ASSERT_TRUE (blocker.getChildFile ("inside").create());
    EXPECT_FALSE (cache.saveCache());
    EXPECT_EQ (cache.getDirtyCount(), pending);
    expectOldFile();
    ASSERT_TRUE (blocker.deleteRecursively());

    // A leftover temporary file from a save cut short does not stand in the way.
    blocker.replaceWithText ("left over");
    EXPECT_TRUE (cache.saveCache());
    EXPECT_EQ (cache.getDirtyCount(), 0);
    EXPECT_FALSE (blocker.exists());
    EXPECT_EQ (loaded (file)->size(), 301u);
    // The failed attempts changed nothing in memory, so the save that succeeds writes a file of
    // the size measured at the start.
    EXPECT_EQ (file.getSize(), newSize);
}

TEST (AnalysisCache, FolderThatCannotBeCreatedKeepsTheChangesUntilItCan)
{
    TempFolder folder;
    const auto blocker = folder.file ("data");
    // A regular file with the folder's name makes creating the folder fail, whatever rights the
    // test runs with.
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    const auto file = blocker.getChildFile ("analysis.cache");

    FakeClock clock;
    AnalysisCache cache (file, clock.get());
    cache.storeInCache ("a", makeResult (1));

    clock.now = 100000;
    EXPECT_FALSE (cache.saveCache());
    EXPECT_EQ (cache.getDirtyCount(), 1);

    // A failed attempt counts as an attempt for the minute's rule.
    ASSERT_TRUE (blocker.deleteFile());
    // 50 seconds after the failed attempt at 100000. The obstacle is gone, so only the waiting
    // time holds the save back; at 160001 it is 60001 ms and the save goes through.
    clock.now = 150000;
    cache.saveIfDue();
    EXPECT_FALSE (file.exists());
    clock.now = 160001;
    cache.saveIfDue();
    EXPECT_TRUE (file.exists());
    EXPECT_EQ (cache.getDirtyCount(), 0);
    EXPECT_EQ (loaded (file)->size(), 1u);
}

TEST (AnalysisCache, ACacheThatMayNotBeWrittenLeavesNoFolderOrFileButRemembers)
{
    TempFolder folder;
    const auto file = folder.file ("data").getChildFile ("analysis.cache");

    FakeClock clock;
    AnalysisCache cache (file, clock.get());
    // Set before the first store, since at 100000 the minute is long over and the store would
    // otherwise save at once.
    cache.setWritable (false);
    clock.now = 100000;
    cache.storeInCache ("a", makeResult (1));
    EXPECT_FALSE (cache.saveCache());
    clock.now = 200000;
    cache.saveIfDue();
    EXPECT_FALSE (folder.file ("data").exists());

    // Lookups are answered from memory, and the change stays counted as pending although it cannot
    // be written.
    AnalysisResult result;
    EXPECT_TRUE (cache.findInCache ("a", result));
    EXPECT_EQ (cache.getDirtyCount(), 1);
}

TEST (AnalysisCache, ReplaceThatFailsKeepsTheChangesUntilItSucceeds)
{
    TempFolder folder;
    const auto file = folder.file ("analysis.cache");
    ASSERT_TRUE (file.getChildFile ("inside").create()); // a folder in the file's place cannot be replaced

    FakeClock clock;
    AnalysisCache cache (file, clock.get());
    cache.storeInCache ("a", makeResult (1));

    EXPECT_FALSE (cache.saveCache());
    EXPECT_EQ (cache.getDirtyCount(), 1);
    // The failed replacement must not harm what was in its place, and its temporary file must be
    // gone.
    EXPECT_TRUE (file.getChildFile ("inside").existsAsFile());
    EXPECT_FALSE (cache.getTemporaryFile().exists());

    ASSERT_TRUE (file.deleteRecursively());
    EXPECT_TRUE (cache.saveCache());
    EXPECT_EQ (cache.getDirtyCount(), 0);
    EXPECT_EQ (loaded (file)->size(), 1u);
}

// A process killed at any moment of a save leaves the old file or the new one, whole.
TEST (AnalysisCache, KillDuringSaveLeavesTheOldOrTheNewFile)
{
    TempFolder folder;
    const auto file = folder.file ("data/analysis.cache");
    constexpr int entries = 3000;

    // Builds a cache of 3000 entries that share one loudness, which marks the state they belong
    // to. The clock is fixed at 0, so the stores never save and the file changes only through
    // saveCache.
    auto makeState = [&] (float lufs) {
        auto cache = std::make_unique<AnalysisCache> (file, [] { return 0u; });
        cache->loadCache();

        for (int i = 0; i < entries; ++i)
        {
            auto r = makeResult (i);
            r.lufs = lufs;
            cache->storeInCache ("/music/track " + juce::String (i) + ".flac\n1000\n2000", r);
        }

        return cache;
    };

    // Both states are built before the first save, so neither loads entries of the other.
    auto stateA = makeState (-11.0f);
    auto stateB = makeState (-22.0f);
    // Times one full save, so that the range of kill delays below fits the machine.
    const auto saveStart = std::chrono::steady_clock::now();
    ASSERT_TRUE (stateA->saveCache());
    const auto saveUs = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - saveStart).count();

    // Names the state in the file as 11 or 22. It gives 0 when entries are missing or when both
    // loudness values occur, so a torn or mixed file cannot pass as either state.
    auto stateOf = [&] {
        auto check = loaded (file);

        if (check->size() != (size_t) entries)
            return 0;

        std::set<float> lufs;

        for (auto& [key, e] : check->getEntries())
            lufs.insert (e.lufs);

        return lufs.size() == 1 ? (int) -*lufs.begin() : 0;
    };

    ASSERT_EQ (stateOf(), 11);

    std::mt19937 random (1234);
    // Kills land in the child's first three saves, whatever the disk's speed.
    std::uniform_int_distribution<int> delayUs (0, (int) (3 * saveUs) + 10000);
    int seenA = 0, seenB = 0;

    for (int round = 0; round < 60; ++round)
    {
        // The child saves the two states in turn, B first, until it is killed; the loop has no
        // other end.
        killChildAfter (delayUs (random), [&] {
            for (int i = 0;; ++i)
            {
                auto& cache = i % 2 == 0 ? *stateB : *stateA;
                // Without a change saveCache would have nothing to write. The entry gets its
                // state's own loudness, so the state stays uniform.
                cache.storeInCache ("/music/track 0.flac\n1000\n2000", [&] {
                    auto r = makeResult (0);
                    r.lufs = &cache == stateA.get() ? -11.0f : -22.0f;
                    return r;
                }());
                cache.saveCache();
            }
        });
        ASSERT_FALSE (HasFatalFailure());

        const auto state = stateOf();
        ASSERT_TRUE (state == 11 || state == 22) << "round " << round;
        seenA += (int) (state == 11);
        seenB += (int) (state == 22);
    }

    // Both states must turn up over the 60 rounds. If only one did, the kills would have missed
    // the moments at which the file is replaced.
    EXPECT_GT (seenA, 0);
    EXPECT_GT (seenB, 0);

    // A new entry forces a real write after the last kill. The folder must then hold the cache
    // file alone, so a temporary file left by a killed child is gone as well.
    stateA->storeInCache ("extra", makeResult (1));
    EXPECT_TRUE (stateA->saveCache());
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    EXPECT_EQ (loaded (file)->size(), (size_t) entries + 1);
}
} // namespace
