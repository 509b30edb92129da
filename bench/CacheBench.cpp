// Analysis cache speed and size: a full cache of 50000 entries stored, saved, loaded and looked
// up, and the store that pushes it past the limit and evicts. Prints figures only.

#include "AnalysisCache.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{
using ovrinplayer::AnalysisCache;
using ovrinplayer::AnalysisResult;

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// A waveform like a song's: a slow envelope with beats and some noise, different per track.
AnalysisResult songResult (int n, juce::Random& random)
{
    // Every result has the full number of waveform points, so the size of the saved file is that
    // of a cache filled with real songs.
    AnalysisResult r;
    r.waveform.resize ((size_t) AnalysisResult::wavePoints);
    const double phase = random.nextDouble() * 6.28;

    for (size_t i = 0; i < r.waveform.size(); ++i)
    {
        const double t = (double) i / (double) r.waveform.size();
        // Fades in over the first twentieth and out over the last tenth: at t = 0.025 and at t =
        // 0.95 the envelope is 0.5. With the swell at most 0.9, the points stay between 0 and 0.9.
        const double envelope = std::min (1.0, t * 20.0) * std::min (1.0, (1.0 - t) * 10.0);
        const double swell = 0.6 + 0.3 * std::sin (phase + t * 18.0);
        r.waveform[i] = (float) (envelope * swell * (0.8 + 0.2 * random.nextDouble()));
    }

    r.lufs = -8.0f - random.nextFloat() * 12.0f;
    r.peak = -0.1f - random.nextFloat() * 3.0f;
    r.bpm = 70.0f + random.nextFloat() * 100.0f;
    // Gives -1 to 23, as nextInt excludes its upper limit.
    r.key = random.nextInt (25) - 1;
    r.mono = n % 40 == 0;
    r.seconds = 120.0 + random.nextDouble() * 300.0;
    return r;
}

// The key of an invented file. It depends on n alone, so the lookups can build the stored keys
// again, and n in the title keeps them distinct. For n = 705 the path has Artist 5, Album 75 and
// "06 Track number 705.flac", with a size of 20026085.
juce::String songKey (int n)
{
    return AnalysisCache::makeKey ("/home/listener/Music/Artist " + juce::String (n % 700) + "/Album " + juce::String (n % 90)
                                       + "/" + juce::String (n % 20 + 1).paddedLeft ('0', 2) + " Track number " + juce::String (n) + ".flac",
                                   20000000 + n * 37,
                                   1600000000000 + (juce::int64) n * 1000);
}
} // namespace

int main()
{
    // The process id keeps two benchmarks running at once out of each other's files.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ovrin-bench-cache-" + juce::String ((int) getpid()));
    folder.deleteRecursively();
    const auto file = folder.getChildFile ("analysis.cache");
    const int count = AnalysisCache::maxEntries;
    juce::Random random (7);

    // Made before the clock starts and reused in turn, so the random numbers are not part of the
    // store times. The keys are built inside the timed loops and do count.
    std::vector<AnalysisResult> results;
    results.reserve (1000);

    for (int i = 0; i < 1000; ++i)
        results.push_back (songResult (i, random));

    {
        AnalysisCache cache (file, [] { return 0u; });
        cache.loadCache();

        auto start = std::chrono::steady_clock::now();

        for (int i = 0; i < count; ++i)
            cache.storeInCache (songKey (i), results[(size_t) i % results.size()]);

        const auto storeMs = msSince (start);
        std::printf ("store %d entries: %.1f ms (%.2f us each)\n", count, storeMs, storeMs * 1000.0 / count);

        start = std::chrono::steady_clock::now();
        const auto saved = cache.saveCache();
        const auto saveMs = msSince (start);
        std::printf ("save %d entries: %.1f ms, %s, file %.2f MiB (%.0f bytes per entry)\n", count, saveMs, saved ? "written" : "FAILED", (double) file.getSize() / (1024.0 * 1024.0), (double) file.getSize() / count);

        start = std::chrono::steady_clock::now();
        // Keys 0 to count - 1 are taken, so this one is new and brings the cache over its limit.
        cache.storeInCache (songKey (count), results[0]);
        std::printf ("store past the limit (eviction): %.1f ms, %zu entries left\n", msSince (start), cache.size());

        start = std::chrono::steady_clock::now();

        // Starts after the key just stored, so each of these is a new entry too and none merely
        // replaces an old one.
        for (int i = 0; i < 20000; ++i)
            cache.storeInCache (songKey (count + 1 + i), results[(size_t) i % results.size()]);

        const auto steadyMs = msSince (start);
        std::printf ("20000 stores at the limit (4 evictions): %.1f ms (%.2f us each)\n", steadyMs, steadyMs * 1000.0 / 20000);
    }

    {
        // A second cache object on the same file, so what it finds has to come from the disk and
        // not from the memory of the first.
        AnalysisCache cache (file, [] { return 0u; });
        const auto start = std::chrono::steady_clock::now();
        cache.loadCache();
        std::printf ("load %zu entries: %.1f ms\n", cache.size(), msSince (start));

        AnalysisResult result;
        int hits = 0;
        const auto findStart = std::chrono::steady_clock::now();

        // Asks for the keys stored before the save, in the same order. The number of hits shows
        // how many of them were found again.
        for (int i = 0; i < count; ++i)
            hits += cache.findInCache (songKey (i), result) ? 1 : 0;

        const auto findMs = msSince (findStart);
        std::printf ("find %d keys (%d hits): %.1f ms (%.2f us each)\n", count, hits, findMs, findMs * 1000.0 / count);
    }

    folder.deleteRecursively();
    return 0;
}
