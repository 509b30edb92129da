/*
 * Gives fuzz targets for the analysis cache their checks and their starting inputs.
 * loadAndCheckCache loads a file and tests the limits that must hold for whatever entries survive,
 * however damaged the file was. cacheSeedFiles builds four inputs in memory, two saved by the
 * cache and two assembled by hand with bad values, and writeSeedsWhenAsked puts them on disk,
 * compressed or as plain trees.
 */
#pragma once

#include "analysis/AnalysisCache.h"
#include "fuzz/FuzzSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstring>

// libFuzzer calls this hook once, before the first input; declaring it here gives the definition a
// matching prototype.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace ovrinfuzz
{
/** Loads the file into a cache and checks what every loaded entry must be. */
inline void loadAndCheckCache (const juce::File& file)
{
    ovrinplayer::AnalysisCache cache (file, [] { return 0u; });
    cache.loadCache();
    check (cache.isLoaded(), "the cache counts as loaded");

    for (const auto& [id, e] : cache.getEntries())
    {
        check (id.isNotEmpty(), "a non-empty id");
        check (e.wave.getSize() == (size_t) ovrinplayer::AnalysisResult::wavePoints, "a whole waveform");
        // A NaN makes both comparisons false, so these range checks reject it as well as values
        // outside the limits.
        check (e.lufs >= -100.0f && e.lufs <= 30.0f, "loudness in range");
        check (e.peak >= -100.0f && e.peak <= 30.0f, "peak in range");
        check (e.bpm >= 0.0f && e.bpm <= 400.0f, "tempo in range");
        check (e.seconds >= 0.0 && e.seconds <= 86400.0, "length in range");
        check (e.key >= -1 && e.key <= 23, "key in range");
        check (e.used <= cache.getUseCounter(), "no stamp above the counter");
    }

    // An empty cache is a valid outcome for a damaged file. Otherwise one lookup tests the way
    // from the stored bytes, one per point, to the floats a caller receives.
    if (cache.size() > 0)
    {
        const auto key = cache.getEntries().begin()->first;
        ovrinplayer::AnalysisResult result;
        check (cache.findInCache (key, result), "a loaded entry is found");
        check (result.waveform.size() == (size_t) ovrinplayer::AnalysisResult::wavePoints, "a whole waveform found");

        for (auto p : result.waveform)
            check (p >= 0.0f && p <= 1.0f, "waveform points within 0..1");
    }
}

/** Real cache files, made by the cache itself, and trees it should skip parts of or ignore. */
inline std::vector<juce::MemoryBlock> cacheSeedFiles()
{
    std::vector<juce::MemoryBlock> files;
    // The process number keeps fuzzers running side by side from deleting each other's folder.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("ovrin-cache-seeds-" + juce::String ((int) getpid()));
    folder.deleteRecursively();

    // Values stay within the limits checked above but cover special cases: seed 2 has a silent
    // waveform, seed 3 has tempo 0 and key -1, and odd seeds are mono. Seed 1, for instance, gets
    // -11.5 loudness, tempo 101, key 5 and 112.5 seconds.
    auto result = [] (int seed) {
        ovrinplayer::AnalysisResult r;
        r.waveform.resize ((size_t) ovrinplayer::AnalysisResult::wavePoints);

        for (size_t i = 0; i < r.waveform.size(); ++i)
            r.waveform[i] = seed == 2 ? 0.0f : 0.5f + 0.5f * std::sin (0.013f * (float) i * (float) (seed + 1));

        r.lufs = -8.0f - (float) seed * 3.5f;
        r.peak = -0.1f - (float) seed;
        r.bpm = seed == 3 ? 0.0f : 90.0f + (float) seed * 11.0f;
        r.key = seed == 3 ? -1 : (seed * 5) % 24;
        r.mono = seed % 2 == 1;
        r.seconds = 12.5 + seed * 100.0;
        return r;
    };

    for (int count : { 1, 5 })
    {
        auto file = folder.getChildFile ("seed" + juce::String (count) + ".cache");
        ovrinplayer::AnalysisCache cache (file, [] { return 0u; });

        // Path and both numbers change with i, so the entries get different keys and do not
        // replace one another.
        for (int i = 0; i < count; ++i)
            cache.storeInCache (ovrinplayer::AnalysisCache::makeKey ("/music/Caf\xc3\xa9 " + juce::String (i) + ".flac",
                                                                     1000 + i,
                                                                     1700000000000 + i),
                                result (i));

        check (cache.saveCache(), "a seed cache is saved");
        juce::MemoryBlock bytes;
        check (file.loadFileAsData (bytes), "a seed cache is read");
        files.push_back (bytes);
    }

    // Duplicates, values out of range, a short waveform, another child type and an array.
    auto track = [] (const juce::String& id, double lufs, size_t waveSize) {
        juce::ValueTree t ("track");
        t.setProperty ("id", id, nullptr);
        t.setProperty ("lufs", lufs, nullptr);
        t.setProperty ("peak", -0.5, nullptr);
        // Tempo -3, key 40 and 1e6 seconds all break the limits in loadAndCheckCache, so the
        // loader has to correct or drop them.
        t.setProperty ("bpm", -3.0, nullptr);
        t.setProperty ("key", 40, nullptr);
        t.setProperty ("mono", true, nullptr);
        t.setProperty ("seconds", 1e6, nullptr);
        t.setProperty ("used", (juce::int64) -5, nullptr);
        t.setProperty ("wave", juce::MemoryBlock (waveSize, true), nullptr);
        return t;
    };

    for (int version : { 2, 1 })
    {
        juce::ValueTree root ("analysis");
        root.setProperty ("version", version, nullptr);
        // The first "a" is too loud at 45, over the limit of 30, and the second is in range; "b"
        // is one byte short of the 1200 the others have.
        root.appendChild (track ("a", 45.0, 1200), nullptr);
        root.appendChild (track ("a", -20.0, 1200), nullptr);
        root.appendChild (track ("b", -10.0, 1199), nullptr);
        auto other = track ("c", std::nan (""), 1200);
        other.setProperty ("list", juce::Array<juce::var> { 1, "x", 2.5 }, nullptr);
        root.appendChild (other, nullptr);
        root.appendChild (juce::ValueTree ("item").setProperty ("id", "d", nullptr), nullptr);

        // The inner scope matters: the compressor writes out its last data when destroyed, so the
        // block must be taken after that or the stream would be cut short.
        juce::MemoryOutputStream compressed;
        {
            juce::GZIPCompressorOutputStream zip (compressed, -1, 0);
            root.writeToStream (zip);
        }
        files.push_back (compressed.getMemoryBlock());
    }

    // The seeds are already copied into memory, so the folder is no longer needed.
    folder.deleteRecursively();
    return files;
}

// Undoes the compression to give the bare ValueTree bytes. The input stream refers to the block
// without copying it, and -1 reads to the end.
inline juce::MemoryBlock decompressed (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream in (file, false);
    juce::GZIPDecompressorInputStream unzip (in);
    juce::MemoryOutputStream out;
    out.writeFromInputStream (unzip, -1);
    return out.getMemoryBlock();
}

/** "--write-seeds FOLDER" writes the seeds (as files or as their trees) and ends the process
    before the fuzzer starts.
*/
inline void writeSeedsWhenAsked (int argc, char** argv, bool trees)
{
    // Any other command line returns at once and leaves the run to the fuzzer.
    if (argc != 3 || std::strcmp (argv[1], "--write-seeds") != 0)
        return;

    // A relative folder is taken from the working directory; an absolute one is used as it is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    check (folder.createDirectory().wasOk(), "the seed folder can be made");
    int n = 0;

    for (const auto& file : cacheSeedFiles())
    {
        const auto bytes = trees ? decompressed (file) : file;
        // Numbering follows the list: 0 and 1 come from the cache itself, 2 and 3 are the handmade
        // trees of version 2 and 1. Files of the same name are replaced.
        check (folder.getChildFile ("seed" + juce::String (n++) + (trees ? ".tree" : ".cache")).replaceWithData (bytes.getData(), bytes.getSize()),
               "a seed is written");
    }

    std::exit (0);
}
} // namespace ovrinfuzz
