#include "AnalysisCache.h"

#include "platform/SafeWrite.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ovrinplayer
{
namespace
{
    const juce::Identifier rootType ("analysis");
    const juce::Identifier trackType ("track");
    const juce::Identifier versionProperty ("version");
    const juce::Identifier idProperty ("id");
    const juce::Identifier lufsProperty ("lufs");
    const juce::Identifier peakProperty ("peak");
    const juce::Identifier bpmProperty ("bpm");
    const juce::Identifier keyProperty ("key");
    const juce::Identifier monoProperty ("mono");
    const juce::Identifier secondsProperty ("seconds");
    const juce::Identifier usedProperty ("used");
    const juce::Identifier waveProperty ("wave");

    constexpr int fileVersion = 2;
    constexpr size_t waveBytes = (size_t) AnalysisResult::wavePoints;

    /** Walks the binary value tree form exactly as the framework's reader will, and accepts it only
    when every count, size and nesting level is within what a cache file can hold. That reader
    trusts its fields: a child count reserves that many slots, a binary size allocates that many
    bytes, every level of nesting is a level of recursion, and every distinct name goes into the
    process-wide identifier pool, whose insertion is linear. So a damaged file could exhaust memory
    or the stack, or hold the reader for minutes.
*/
    class TreeCheck
    {
    public:
        TreeCheck (const void* data, size_t size)
            : pos (static_cast<const juce::uint8*> (data))
            , end (pos + size)
        {
        }

        bool wholeTree() { return node (0); }

        // Well above what the format uses (two levels, eleven names, ten items per entry).
        static constexpr int maxDepth = 16;
        static constexpr size_t maxItems = 20 * (size_t) AnalysisCache::maxEntries;
        static constexpr size_t maxNames = 256;
        static constexpr size_t maxNameBytes = 1024; // read a byte at a time into a stream that grows linearly

    private:
        size_t remaining() const noexcept { return (size_t) (end - pos); }

        bool count (size_t& value)
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = *pos++;
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            // The writer never writes a negative number or more than four bytes.
            if ((sizeByte & 0x80) != 0 || numBytes > 4 || remaining() < numBytes)
                return false;

            juce::uint32 v = 0;

            for (size_t i = 0; i < numBytes; ++i)
                v |= (juce::uint32) pos[i] << (8 * i);

            pos += numBytes;

            if (v > (juce::uint32) std::numeric_limits<int>::max())
                return false;

            value = v;
            return true;
        }

        bool name()
        {
            auto* terminator = static_cast<const juce::uint8*> (std::memchr (pos, 0, remaining()));

            if (terminator == nullptr || terminator == pos || (size_t) (terminator - pos) > maxNameBytes)
                return false;

            names.insert (std::string_view (reinterpret_cast<const char*> (pos), (size_t) (terminator - pos)));
            pos = terminator + 1;
            return names.size() <= maxNames;
        }

        bool item() { return ++items <= maxItems; }

        bool skip (size_t n)
        {
            if (remaining() < n)
                return false;

            pos += n;
            return true;
        }

        bool node (int depth)
        {
            size_t numProperties = 0, numChildren = 0;

            if (depth > maxDepth || ! item() || ! name() || ! count (numProperties) || numProperties > remaining())
                return false;

            for (size_t i = 0; i < numProperties; ++i)
                if (! name() || ! item() || ! value (depth + 1))
                    return false;

            if (! count (numChildren) || numChildren > remaining() || numChildren > maxItems - items)
                return false;

            for (size_t i = 0; i < numChildren; ++i)
                if (! node (depth + 1))
                    return false;

            return true;
        }

        bool value (int depth)
        {
            size_t numBytes = 0;

            if (depth > maxDepth || ! count (numBytes))
                return false;

            if (numBytes == 0)
                return true;

            if (remaining() < 1)
                return false;

            switch (*pos++)
            {
                case 1: // int: four bytes follow, whatever the size says
                    return skip (4);
                case 2: // true
                case 3: // false
                    return true;
                case 4: // double
                case 6: // int64
                    return skip (8);
                case 7: // array
                {
                    size_t numElements = 0;

                    if (! count (numElements) || numElements > remaining() || numElements > maxItems - items)
                        return false;

                    for (size_t i = 0; i < numElements; ++i)
                        if (! item() || ! value (depth + 1))
                            return false;

                    return true;
                }
                default: // string, binary and unknown kinds: the rest of the size
                    return skip (numBytes - 1);
            }
        }

        const juce::uint8* pos;
        const juce::uint8* end;
        size_t items = 0;
        std::unordered_set<std::string_view> names;
    };

    /** Passes writes on and remembers whether any of them fell short: the file stream reports a
    short write only through its return value, not through its status.
*/
    class WriteCheck final : public juce::OutputStream
    {
    public:
        explicit WriteCheck (juce::OutputStream& destination)
            : dest (destination)
        {
        }

        bool write (const void* data, size_t numBytes) override
        {
            const auto ok = dest.write (data, numBytes);
            failed = failed || ! ok;
            bytes += ok ? (juce::int64) numBytes : 0;
            return ok;
        }

        void flush() override { dest.flush(); }
        juce::int64 getPosition() override { return dest.getPosition(); }
        bool setPosition (juce::int64) override { return false; }

        bool failed = false;
        juce::int64 bytes = 0;

    private:
        juce::OutputStream& dest;
    };

    // Converts through a double, as a conversion out of range is undefined.
    template <typename T>
    T clampedWhole (const juce::var& v, T low, T high, T whenNotANumber)
    {
        const auto d = (double) v;

        if (std::isnan (d))
            return whenNotANumber;

        return (T) std::clamp (d, (double) low, (double) high);
    }
} // namespace

AnalysisCache::AnalysisCache (const juce::File& file, Clock clockToUse)
    : cacheFile (file)
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
}

juce::String AnalysisCache::makeKey (const juce::String& path, juce::int64 size, juce::int64 modified)
{
    return path + "\n" + juce::String (size) + "\n" + juce::String (modified);
}

juce::String AnalysisCache::makeKey (const juce::File& file)
{
    return makeKey (file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds());
}

juce::File AnalysisCache::getTemporaryFile() const
{
    return platform::safeWriteTemporaryFile (cacheFile);
}

void AnalysisCache::loadCache()
{
    // Once: a later call would drop what was stored since.
    if (cacheLoaded)
        return;

    cacheLoaded = true;

    // Filled aside, so that a file found damaged part-way leaves the cache empty.
    std::unordered_map<juce::String, CacheEntry> entries;
    juce::uint32 highestStamp = 0;

    try
    {
        if (readFile (entries, highestStamp))
        {
            cache = std::move (entries);
            useCounter = std::max (useCounter, highestStamp);
        }
    }
    catch (...)
    {
        // The cache stays empty, as for any damaged file.
    }
}

bool AnalysisCache::readFile (std::unordered_map<juce::String, CacheEntry>& entries, juce::uint32& highestStamp) const
{
    if (! cacheFile.existsAsFile() || cacheFile.getSize() > maxFileBytes)
        return false;

    juce::FileInputStream fileIn (cacheFile);

    if (! fileIn.openedOk())
        return false;

    // The framework's memory stream grows by a megabyte at a time; this doubles.
    std::vector<juce::uint8> tree;
    size_t filled = 0;

    {
        juce::GZIPDecompressorInputStream unzip (fileIn);

        for (;;)
        {
            if (filled == tree.size())
            {
                if (tree.size() > (size_t) maxTreeBytes)
                    return false;

                tree.resize (std::min (std::max (tree.size() * 2, (size_t) 1 << 16), (size_t) maxTreeBytes + 1));
            }

            const auto n = unzip.read (tree.data() + filled, (int) std::min (tree.size() - filled, (size_t) 1 << 20));

            if (n <= 0)
                break;

            filled += (size_t) n;
        }
    }

    if (! TreeCheck (tree.data(), filled).wholeTree())
        return false;

    const auto root = juce::ValueTree::readFromData (tree.data(), filled);
    std::vector<juce::uint8>().swap (tree);

    const auto& version = root.getProperty (versionProperty);

    if (! root.hasType (rootType) || ! version.isInt() || (int) version != fileVersion)
        return false;

    for (const auto& child : root)
    {
        const auto& id = child.getProperty (idProperty);
        const auto* wave = child.getProperty (waveProperty).getBinaryData();

        if (wave == nullptr || wave->getSize() != waveBytes || ! id.isString() || id.toString().isEmpty())
            continue;

        const auto lufs = (double) child.getProperty (lufsProperty);
        const auto peak = (double) child.getProperty (peakProperty);
        const auto bpm = (double) child.getProperty (bpmProperty);
        const auto seconds = (double) child.getProperty (secondsProperty);

        if (! std::isfinite (lufs) || ! std::isfinite (peak) || ! std::isfinite (bpm) || ! std::isfinite (seconds))
            continue;

        CacheEntry entry;
        entry.lufs = (float) std::clamp (lufs, -100.0, 30.0);
        entry.peak = (float) std::clamp (peak, -100.0, 30.0);
        entry.bpm = (float) std::clamp (bpm, 0.0, 400.0);
        entry.seconds = std::clamp (seconds, 0.0, 86400.0);
        entry.key = clampedWhole<juce::int32> (child.getProperty (keyProperty), -1, 23, -1);
        entry.mono = (bool) child.getProperty (monoProperty);
        entry.wave = *wave;

        // Stamps are unsigned 32-bit: a negative or larger stored value is pulled into range.
        entry.used = clampedWhole<juce::uint32> (child.getProperty (usedProperty), 0, std::numeric_limits<juce::uint32>::max(), 0);

        highestStamp = std::max (highestStamp, entry.used);
        entries[id.toString()] = std::move (entry);
    }

    return true;
}

juce::uint32 AnalysisCache::nextStamp()
{
    // At the top of the range the stamps are renumbered in their order, so that new uses stay
    // the most recent instead of wrapping to the oldest.
    if (useCounter == std::numeric_limits<juce::uint32>::max())
    {
        std::vector<CacheEntry*> byUse;
        byUse.reserve (cache.size());

        for (auto& [key, entry] : cache)
            byUse.push_back (&entry);

        std::sort (byUse.begin(), byUse.end(), [] (const CacheEntry* a, const CacheEntry* b) { return a->used < b->used; });

        useCounter = 0;

        for (auto* entry : byUse)
            entry->used = ++useCounter;
    }

    return ++useCounter;
}

bool AnalysisCache::findInCache (const juce::String& key, AnalysisResult& result)
{
    loadCache();

    auto found = cache.find (key);

    if (found == cache.end())
        return false;

    auto& entry = found->second;
    entry.used = nextStamp();

    const auto* bytes = static_cast<const juce::uint8*> (entry.wave.getData());
    result.waveform.resize (waveBytes);

    for (size_t i = 0; i < waveBytes; ++i)
        result.waveform[i] = (float) bytes[i] / 255.0f;

    result.lufs = entry.lufs;
    result.peak = entry.peak;
    result.bpm = entry.bpm;
    result.key = entry.key;
    result.mono = entry.mono;
    result.seconds = entry.seconds;
    return true;
}

void AnalysisCache::storeInCache (const juce::String& key, const AnalysisResult& result)
{
    loadCache();

    const auto points = std::min (result.waveform.size(), waveBytes);
    float largest = 0.0f;

    for (size_t i = 0; i < points; ++i)
        largest = std::max (largest, result.waveform[i]);

    const auto divisor = std::max ((double) largest, 1e-9);

    CacheEntry entry;
    entry.wave.setSize (waveBytes, true);
    auto* bytes = static_cast<juce::uint8*> (entry.wave.getData());

    for (size_t i = 0; i < points; ++i)
    {
        // nearbyint rounds ties to even in the default rounding mode.
        const auto scaled = std::nearbyint ((double) result.waveform[i] * 255.0 / divisor);
        bytes[i] = std::isnan (scaled) ? 0 : (juce::uint8) std::clamp (scaled, 0.0, 255.0);
    }

    entry.lufs = result.lufs;
    entry.peak = result.peak;
    entry.bpm = result.bpm;
    entry.key = result.key;
    entry.mono = result.mono;
    entry.seconds = result.seconds;
    entry.used = nextStamp();
    cache[key] = std::move (entry);

    if (cache.size() > (size_t) maxEntries)
        evictLeastRecentlyUsed();

    ++dirtyCount;

    if (saveIsDue())
        saveCache();
}

void AnalysisCache::evictLeastRecentlyUsed()
{
    std::vector<juce::uint32> stamps;
    stamps.reserve (cache.size());

    for (const auto& [key, entry] : cache)
        stamps.push_back (entry.used);

    const auto nth = stamps.begin() + (std::ptrdiff_t) (stamps.size() / 10);
    std::nth_element (stamps.begin(), nth, stamps.end());
    const auto threshold = *nth;

    for (auto it = cache.begin(); it != cache.end();)
    {
        if (it->second.used < threshold)
            it = cache.erase (it);
        else
            ++it;
    }
}

bool AnalysisCache::saveIsDue() const
{
    return (juce::uint32) (clock() - lastSaveTime) > saveIntervalMs;
}

void AnalysisCache::saveIfDue()
{
    if (dirtyCount > 0 && saveIsDue())
        saveCache();
}

bool AnalysisCache::saveCache()
{
    lastSaveTime = clock();

    if (dirtyCount == 0)
        return true;

    if (! writable)
        return false;

    if (! cacheFile.getParentDirectory().createDirectory())
        return false;

    auto result = WriteResult::failed;

    try
    {
        // Each round drops a tenth; a few rounds bring even long paths within the limits.
        for (int round = 0; round < 8; ++round)
        {
            result = writeFile();

            if (result != WriteResult::tooLarge || cache.empty())
                break;

            evictLeastRecentlyUsed();
        }
    }
    catch (...)
    {
        result = WriteResult::failed;
    }

    if (result != WriteResult::written)
        return false;

    dirtyCount = 0;
    return true;
}

AnalysisCache::WriteResult AnalysisCache::writeFile() const
{
    juce::ValueTree root (rootType);
    root.setProperty (versionProperty, fileVersion, nullptr);

    for (const auto& [key, entry] : cache)
    {
        juce::ValueTree track (trackType);
        track.setProperty (idProperty, key, nullptr);
        track.setProperty (lufsProperty, (double) entry.lufs, nullptr);
        track.setProperty (peakProperty, (double) entry.peak, nullptr);
        track.setProperty (bpmProperty, (double) entry.bpm, nullptr);
        track.setProperty (keyProperty, (int) entry.key, nullptr);
        track.setProperty (monoProperty, entry.mono, nullptr);
        track.setProperty (secondsProperty, entry.seconds, nullptr);
        track.setProperty (usedProperty, (juce::int64) entry.used, nullptr);
        track.setProperty (waveProperty, entry.wave, nullptr);
        root.appendChild (track, nullptr);
    }

    auto tooLarge = false;

    const auto written = platform::writeFileSafely (cacheFile, [&] (juce::OutputStream& out) {
        WriteCheck checked (out);
        juce::int64 treeBytes = 0;

        {
            juce::GZIPCompressorOutputStream zip (checked, -1, 0);
            WriteCheck tree (zip);
            root.writeToStream (tree);
            treeBytes = tree.bytes;
            zip.flush(); // ends the zlib stream
        }

        // A file the loader would refuse must not replace one it reads.
        tooLarge = ! checked.failed && (checked.bytes > maxFileBytes || treeBytes > maxTreeBytes);
        return ! checked.failed && ! tooLarge;
    });

    if (tooLarge)
        return WriteResult::tooLarge;

    return written.wasOk() ? WriteResult::written : WriteResult::failed;
}
} // namespace ovrinplayer
