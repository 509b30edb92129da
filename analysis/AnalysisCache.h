#pragma once

#include "AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <unordered_map>

namespace ovrinplayer
{
/** One remembered measurement. */
struct CacheEntry
{
    float lufs = -100.0f;
    float peak = -100.0f;
    float bpm = 0.0f;
    juce::int32 key = -1;
    bool mono = false;
    double seconds = 0.0;
    juce::MemoryBlock wave; // 1200 bytes, the largest point at 255
    juce::uint32 used = 0;  // last-use stamp
};

/** The measurements of files that have not changed since, kept in memory and in one compressed
    file. Used by one thread only; nothing here locks.
*/
class AnalysisCache
{
public:
    using Clock = std::function<juce::uint32()>;

    /** The clock gives milliseconds and may wrap; the framework's millisecond counter by default. */
    explicit AnalysisCache (const juce::File& cacheFile, Clock clock = {});

    /** Path, size and modification time, one per line: a file that changes gets a new key. */
    static juce::String makeKey (const juce::String& path, juce::int64 size, juce::int64 modified);
    static juce::String makeKey (const juce::File& file);

    /** Reads the file once; a missing, oversized, foreign or damaged file leaves the cache empty. */
    void loadCache();

    /** On a hit, marks the entry used and fills the result (waveform 0..1 in steps of 1/255). */
    bool findInCache (const juce::String& key, AnalysisResult& result);

    /** Remembers a complete measurement, drops the least recently used tenth past 50000 entries,
        and saves when the last attempt is more than a minute old.
    */
    void storeInCache (const juce::String& key, const AnalysisResult& result);

    /** Writes every entry when something changed, through a temporary file that replaces the old
        one only when it was written whole and flushed to the disk. Returns true when the file
        holds every change (also when there was nothing to write); on failure the old file stays
        and the changes stay pending. A cache too large for the loader's limits first loses its
        least recently used tenth, as often as needed, so that the next run can read what it wrote.
    */
    bool saveCache();

    /** Saves when something changed and the last attempt is more than a minute old. */
    void saveIfDue();

    /** A cache that may not be written keeps its changes in memory only: saves do nothing and
        report failure. Any thread.
    */
    void setWritable (bool shouldWrite) noexcept { writable = shouldWrite; }

    bool isLoaded() const noexcept { return cacheLoaded; }
    int getDirtyCount() const noexcept { return dirtyCount; }
    juce::uint32 getUseCounter() const noexcept { return useCounter; }
    size_t size() const noexcept { return cache.size(); }
    const std::unordered_map<juce::String, CacheEntry>& getEntries() const noexcept { return cache; }
    const juce::File& getFile() const noexcept { return cacheFile; }

    /** Where a save writes before it replaces the cache file; a save cut short leaves it behind. */
    juce::File getTemporaryFile() const;

    static constexpr int maxEntries = 50000;
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr juce::int64 maxTreeBytes = 256 * 1024 * 1024;
    static constexpr juce::uint32 saveIntervalMs = 60000;

private:
    bool readFile (std::unordered_map<juce::String, CacheEntry>& entries, juce::uint32& highestStamp) const;
    enum class WriteResult
    {
        written,
        failed,
        tooLarge
    };

    WriteResult writeFile() const;
    juce::uint32 nextStamp();
    void evictLeastRecentlyUsed();
    bool saveIsDue() const;

    juce::File cacheFile;
    Clock clock;
    std::unordered_map<juce::String, CacheEntry> cache;
    bool cacheLoaded = false;
    juce::uint32 useCounter = 0;
    juce::uint32 lastSaveTime = 0;
    juce::int32 dirtyCount = 0;
    std::atomic<bool> writable { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisCache)
};
} // namespace ovrinplayer
