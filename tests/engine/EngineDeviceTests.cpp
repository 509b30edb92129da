// The engine on a real output device: the JACK server on its dummy driver that the test script
// starts (or whatever default output the machine has).

#include "EngineTestSupport.h"

#include "support/TestMaterial.h"

#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
class EngineDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        // Never let the framework start a server of its own: the tests use the one that runs.
        setenv ("JACK_NO_START_SERVER", "1", 0);
        ensureMessageThread();
        engine = std::make_unique<Engine> (true);
        engine->onLoaded = [this] (juce::uint64 token, bool ok, double) { loaded.push_back ({ token, ok }); };

        auto* device = engine->getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << "No audio output device could be opened. The device tests need one: "
                                       "start a JACK server first, e.g. jackd --no-realtime -d dummy -r 48000 -p 256";
        ASSERT_FALSE (engine->hasNoDevice());
        std::cout << "Output: " << device->getTypeName() << " / " << device->getName() << " at "
                  << device->getCurrentSampleRate() << " Hz, " << device->getCurrentBufferSizeSamples() << " samples a block\n";
        ASSERT_TRUE (pumpMessagesUntil ([this] { return engine->isPrepared(); }, 5000));

        for (auto* type : engine->getDeviceManager().getAvailableDeviceTypes())
            std::cout << "Device type " << type->getTypeName() << ": outputs \""
                      << type->getDeviceNames (false).joinIntoString ("\", \"") << "\"\n";
    }

    void TearDown() override { engine.reset(); }

    bool wasLoaded (juce::uint64 token) const
    {
        for (auto& l : loaded)
            if (l.first == token)
                return true;

        return false;
    }

    /** Watches the engine while messages run: the largest level, scope sample and momentary loudness. */
    struct Watch
    {
        float level = 0.0f, scope = 0.0f, loudness = -100.0f;
        int finishedCount = 0;
    };

    bool pumpWatching (Watch& watch, const std::function<bool()>& until, int timeoutMs)
    {
        return pumpMessagesUntil (
            [&] {
                engine->housekeeping();
                watch.level = std::max ({ watch.level, engine->getLevel (0), engine->getLevel (1) });
                watch.loudness = std::max (watch.loudness, engine->getMeter().momentary.load());

                for (int i = 0; i < Engine::scopeSize; i += 97)
                    watch.scope = std::max (watch.scope, std::abs (engine->getScopeSample (0, (juce::uint32) i)));

                if (engine->takeFinished())
                    ++watch.finishedCount;

                return until();
            },
            timeoutMs);
    }

    std::unique_ptr<Engine> engine;
    std::vector<std::pair<juce::uint64, bool>> loaded;
};

juce::File encodedMusic (const juce::String& name, const juce::StringArray& command, double seconds)
{
    auto wav = MaterialCache::get().music (2, 44100.0, seconds);
    return MaterialCache::get().encode (name, wav, command);
}

/** The length in seconds that the player's own exact reader gives. */
double lengthOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto reader = openAudioReader (formats, file, true);
    return reader != nullptr ? (double) reader->lengthInSamples / reader->sampleRate : -1.0;
}

double secondsSince (juce::uint32 startMs)
{
    return (juce::Time::getMillisecondCounter() - startMs) / 1000.0;
}
} // namespace

TEST_F (EngineDevice, PlaysAnEncodedFileInRealTimeToItsEnd)
{
    const auto mp3 = encodedMusic ("device-2s.mp3", { "lame", "--quiet", "-b", "192", "$in", "$out" }, 2.0);
    ASSERT_TRUE (mp3.existsAsFile());

    const auto token = engine->requestLoad (mp3, true, 0.0);
    Watch watch;
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return engine->getCurrentToken() == token && engine->getPositionSeconds() > 0.1; },
        10000));
    EXPECT_TRUE (wasLoaded (token));
    const auto length = lengthOf (mp3);
    EXPECT_NEAR (length, 2.0, 0.1);
    EXPECT_EQ (engine->getLengthSeconds(), length);
    EXPECT_TRUE (engine->isActive());

    // The position follows the wall clock.
    const auto startMs = juce::Time::getMillisecondCounter();
    const auto startPosition = engine->getPositionSeconds();
    pumpWatching (
        watch,
        [&] { return secondsSince (startMs) >= 1.0; },
        2000);
    const auto advanced = engine->getPositionSeconds() - startPosition;
    EXPECT_NEAR (advanced / secondsSince (startMs), 1.0, 0.15) << "advanced " << advanced << " s";

    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return watch.finishedCount > 0; },
        5000));
    pumpWatching (
        watch,
        [] { return false; },
        500);
    EXPECT_EQ (watch.finishedCount, 1);
    EXPECT_FALSE (engine->isActive());
    EXPECT_EQ (engine->getPositionSeconds(), length);

    EXPECT_GT (watch.level, 0.01f);
    EXPECT_GT (watch.scope, 0.05f);
    EXPECT_GT (watch.loudness, -40.0f);
}

TEST_F (EngineDevice, SwitchesTracksWhilePlaying)
{
    const auto flac = encodedMusic ("device-3s.flac", { "flac", "--silent", "-f", "-o", "$out", "$in" }, 3.0);
    const auto mp3 = encodedMusic ("device-1s.mp3", { "lame", "--quiet", "-b", "128", "$in", "$out" }, 1.0);
    ASSERT_TRUE (flac.existsAsFile() && mp3.existsAsFile());

    Watch watch;
    const auto first = engine->requestLoad (flac, true, 0.0);
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return engine->getCurrentToken() == first && engine->getPositionSeconds() > 0.5; },
        10000));

    // Halfway through the first track the second replaces it, and plays from its start.
    const auto second = engine->requestLoad (mp3, true, 0.0);
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return engine->getCurrentToken() == second; },
        10000));
    EXPECT_LT (engine->getPositionSeconds(), 0.2);
    EXPECT_EQ (engine->getLengthSeconds(), lengthOf (mp3));
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return engine->getPositionSeconds() > 0.3; },
        3000));
    EXPECT_EQ (watch.finishedCount, 0); // the first never ended: it was replaced

    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return watch.finishedCount > 0; },
        5000));
    EXPECT_EQ (engine->getCurrentToken(), second);
    EXPECT_TRUE (wasLoaded (first) && wasLoaded (second));
    EXPECT_GT (watch.level, 0.01f);
}

TEST_F (EngineDevice, ClosesTheDeviceOnlyAfterTenQuietSecondsAndReopensItToPlay)
{
    const auto flac = encodedMusic ("device-12s.flac", { "flac", "--silent", "-f", "-o", "$out", "$in" }, 12.0);
    ASSERT_TRUE (flac.existsAsFile());
    Watch watch;
    const auto token = engine->requestLoad (flac, true, 0.0);
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return engine->getCurrentToken() == token && engine->getPositionSeconds() > 0.0; },
        10000));

    // A track that keeps playing never lets the device close.
    const auto playStart = juce::Time::getMillisecondCounter();
    pumpWatching (
        watch,
        [&] { return secondsSince (playStart) > 10.5 || engine->isDeviceIdleClosed(); },
        12000);
    EXPECT_FALSE (engine->isDeviceIdleClosed());
    EXPECT_TRUE (engine->isPlaying());

    // Paused, it stays open until ten seconds after the output fell quiet, then closes, and the
    // displays read zero at once.
    engine->pause();
    const auto pausedAt = juce::Time::getMillisecondCounter();
    const auto pausedPosition = engine->getPositionSeconds();
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return engine->isDeviceIdleClosed(); },
        15000));
    EXPECT_GT (secondsSince (pausedAt), 9.9);
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (engine->isPrepared());
    EXPECT_EQ (engine->getLevel (0), 0.0f);
    EXPECT_EQ (engine->getScopeSample (0, engine->getScopeWrite() - 1), 0.0f);

    // Closed for silence is not missing: the no-output message stays away, also through the
    // forced checks that housekeeping makes every two seconds.
    EXPECT_FALSE (engine->hasNoDevice());
    pumpWatching (
        watch,
        [] { return false; },
        2500);
    EXPECT_FALSE (engine->hasNoDevice());
    EXPECT_TRUE (engine->isDeviceIdleClosed());

    // Play opens it again and the track goes on from where it paused to its end.
    engine->play();
    EXPECT_FALSE (engine->isDeviceIdleClosed());
    EXPECT_NE (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (engine->hasNoDevice());
    ASSERT_TRUE (pumpWatching (
        watch,
        [&] { return watch.finishedCount > 0; },
        5000));
    EXPECT_GT (engine->getPositionSeconds(), pausedPosition);
}
