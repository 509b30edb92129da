// Analysis worker: 24 tracks of 20 s of 44.1 kHz stereo WAV queued at once. Prints the time until
// every tags result and every measurement has reached the message thread, how long a track made
// current during another track's measurement waits for its cover and its own measurement, and the
// same queue answered from the cache by a second worker. Prints figures only.

#include "BenchSupport.h"

#include "player/AnalysisWorker.h"

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace ovrinplayer;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double trackSeconds = 20.0;
constexpr int numTracks = 24;

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// A chord that changes every half second over a kick at 120 BPM, different in every track.
bool writeMusic (const juce::File& file, int seed)
{
    file.deleteFile();
    const auto frames = (int) (trackSeconds * sampleRate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random (seed);

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate;
        const auto chord = (int) (t * 2.0) % 4;
        const auto base = 110.0 * std::pow (2.0, (seed % 12 + chord * 3) / 12.0);
        const auto beat = std::fmod (t, 0.5);
        const auto tone = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * base * t)
                          + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * base * 1.5 * t);
        const auto kick = beat < 0.05 ? 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * beat) * (1.0 - beat / 0.05) : 0.0;
        const auto noise = 0.02 * (random.nextFloat() - 0.5f);
        audio.setSample (0, i, (float) (tone + kick + noise));
        audio.setSample (1, i, (float) (0.9 * tone + kick - noise));
    }

    return ovrinbench::writeWav (file, audio, sampleRate);
}

struct Run
{
    double allTagsMs = 0, allAnalysedMs = 0;
    double coverMs = 0, analysisMs = 0; // of the track made current mid-queue
};

int countWhere (const std::vector<std::shared_ptr<Track>>& tracks, bool Track::*flag)
{
    int n = 0;

    for (auto& t : tracks)
        n += (*t).*flag ? 1 : 0;

    return n;
}

Run runQueue (const juce::File& cacheFile, std::vector<std::shared_ptr<Track>>& tracks, bool makeOneCurrent)
{
    const auto current = tracks[(size_t) numTracks / 2];
    int currentChanges = 0;
    Clock::time_point requested {};
    Run run;

    // Its tags were read with the others, so after the request come its cover and its measurement.
    AnalysisWorker worker (cacheFile, [&] (const std::shared_ptr<Track>& t) {
        if (t != current || requested == Clock::time_point {})
            return;

        (++currentChanges == 1 ? run.coverMs : run.analysisMs) = msSince (requested);
    });

    for (auto& t : tracks)
        t->infoKnown = t->analysed = false;

    const auto start = Clock::now();

    for (auto& t : tracks)
        worker.enqueue (t);

    ovrinbench::pumpMessagesUntil ([&] { return countWhere (tracks, &Track::infoKnown) == numTracks; }, 600.0);
    run.allTagsMs = msSince (start);

    if (makeOneCurrent)
    {
        // Once the first measurements are done and the next runs, the middle track becomes current.
        ovrinbench::pumpMessagesUntil ([&] { return countWhere (tracks, &Track::analysed) >= 2; }, 600.0);
        requested = Clock::now();
        worker.requestPriority (current);
    }

    ovrinbench::pumpMessagesUntil ([&] { return countWhere (tracks, &Track::analysed) == numTracks; }, 600.0);
    run.allAnalysedMs = msSince (start);
    return run;
}
} // namespace

int main()
{
    juce::MessageManager::getInstance();
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ovrin-worker-bench", "");
    folder.createDirectory();
    std::vector<std::shared_ptr<Track>> tracks;

    for (int i = 0; i < numTracks; ++i)
    {
        const auto file = folder.getChildFile ("track" + juce::String (i) + ".wav");

        if (! writeMusic (file, i))
        {
            std::printf ("could not write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }

        tracks.push_back (std::make_shared<Track> (file));
    }

    const auto cacheFile = folder.getChildFile ("analysis.cache");
    const auto audioSeconds = numTracks * trackSeconds;

    const auto fresh = runQueue (cacheFile, tracks, true);
    std::printf ("analysis worker, %d tracks of %.0f s 44.1 kHz stereo WAV\n", numTracks, trackSeconds);
    std::printf ("  measured:    all tags %8.1f ms, all measurements %8.1f ms (%.0fx real time)\n",
                 fresh.allTagsMs,
                 fresh.allAnalysedMs,
                 audioSeconds * 1000.0 / fresh.allAnalysedMs);
    std::printf ("  made current during another's measurement: cover %.1f ms, own measurement %.1f ms after the request\n", fresh.coverMs, fresh.analysisMs);

    const auto cached = runQueue (cacheFile, tracks, false);
    std::printf ("  from cache:  all tags %8.1f ms, all measurements %8.1f ms\n", cached.allTagsMs, cached.allAnalysedMs);

    tracks.clear();
    folder.deleteRecursively();
    return 0;
}
