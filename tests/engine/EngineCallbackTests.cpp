// The engine's audio callback driven directly, without a device, so that fades, seeks, track
// changes and gain ramps can be checked sample by sample.

#include "EngineTestSupport.h"
#include "engine/EngineProbe.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int fadeSamples = 1200; // 25 ms at 48 kHz

struct Loaded
{
    juce::uint64 token;
    bool ok;
    double length;
};

class EngineCallback : public testing::Test
{
protected:
    void SetUp() override
    {
        ensureMessageThread();
        engine.onLoaded = [this] (juce::uint64 token, bool ok, double length) { loaded.push_back ({ token, ok, length }); };
        engine.setVolume (1.0f); // unity gain, so that the output is the faded source itself
    }

    /** Requests a file and waits for its onLoaded; the stream is then waiting to be promoted. */
    juce::uint64 load (const juce::File& file, bool autoplay = true, double start = 0.0)
    {
        const auto token = engine.requestLoad (file, autoplay, start);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return wasLoaded (token); }, 10000));
        waitForReadAhead();
        return token;
    }

    /** Waits until the read-ahead thread has buffered what the next renders play. */
    void waitForReadAhead()
    {
        EXPECT_TRUE (pumpMessagesUntil ([&] { return EngineProbe::isBufferedAhead (engine); }, 10000));
    }

    bool wasLoaded (juce::uint64 token) const
    {
        for (auto& l : loaded)
            if (l.token == token)
                return true;

        return false;
    }

    /** Renders until the token's track is current; gives the output index where it begins. */
    size_t promote (CallbackDriver& driver, juce::uint64 token)
    {
        EXPECT_TRUE (driver.renderUntil ([&] { return engine.getCurrentToken() == token; }, 48000));
        return driver.left.size();
    }

    juce::File ramp (const juce::String& name, double seconds = 3.0, double rate = deviceRate)
    {
        return rampWav (folder.file (name + ".wav"), rate, (int) (seconds * rate));
    }

    Engine engine { false };
    TempFolder folder;
    std::vector<Loaded> loaded;
};

void expectSource (const std::vector<float>& out, size_t outStart, const juce::AudioBuffer<float>& source, int channel, int sourceStart, int count, const std::function<float (int)>& gain = nullptr)
{
    for (int k = 0; k < count; ++k)
    {
        const auto expected = source.getSample (channel, sourceStart + k) * (gain != nullptr ? gain (k) : 1.0f);
        ASSERT_NEAR (out[outStart + (size_t) k], expected, 1e-6f) << "sample " << k;
    }
}

bool silent (const std::vector<float>& out, size_t from, size_t to)
{
    for (auto i = from; i < to; ++i)
        if (out[i] != 0.0f)
            return false;

    return true;
}

float fadeOut (int k) { return std::max (0.0f, 1.0f - (float) (k + 1) / fadeSamples); }
float fadeIn (int k) { return std::min (1.0f, (float) (k + 1) / fadeSamples); }
} // namespace

TEST_F (EngineCallback, PlaysTheSourceExactlyAndFinishesOnce)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto file = ramp ("a", 1.0);
    const auto source = decodeFile (file);
    CallbackDriver driver (engine);
    const auto token = load (file);
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_TRUE (loaded[0].ok);
    EXPECT_DOUBLE_EQ (loaded[0].length, 1.0);
    EXPECT_TRUE (engine.isActive());

    const auto start = promote (driver, token);
    EXPECT_TRUE (silent (driver.left, 0, start)); // the promoting block stays silent
    EXPECT_DOUBLE_EQ (engine.getLengthSeconds(), 1.0);

    // Played from its start: full level at once, sample for sample, on both sides.
    driver.render (48000);
    expectSource (driver.left, start, source, 0, 0, 48000);
    expectSource (driver.right, start, source, 1, 0, 48000);
    EXPECT_EQ (engine.getScopeWrite(), (juce::uint32) driver.left.size());
    EXPECT_EQ (engine.getScopeSample (0, (juce::uint32) (driver.left.size() - 1)), driver.left.back());

    driver.renderUntil ([&] { return ! engine.isPlaying(); }, 4800);
    EXPECT_DOUBLE_EQ (engine.getPositionSeconds(), 1.0);
    EXPECT_FALSE (engine.isActive());
    EXPECT_TRUE (engine.takeFinished());
    EXPECT_FALSE (engine.takeFinished());

    // Nothing overlaps or follows: silence until the owner asks for the next track.
    driver.render (9600);
    EXPECT_TRUE (silent (driver.left, driver.left.size() - 4800, driver.left.size()));
    EXPECT_FALSE (engine.takeFinished());
    EXPECT_GT (engine.getMeter().momentary.load(), -60.0f);
}

TEST_F (EngineCallback, PauseFadesOutAndPlayFadesInWhereItStopped)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto file = ramp ("a");
    const auto source = decodeFile (file);
    CallbackDriver driver (engine);
    const auto start = promote (driver, load (file));
    driver.render (4864);

    const auto pausedAt = driver.left.size();
    const auto sourceAt = (int) (pausedAt - start);
    engine.pause();
    EXPECT_FALSE (engine.isActive());
    driver.render (4800);
    expectSource (driver.left, pausedAt, source, 0, sourceAt, fadeSamples, fadeOut);
    EXPECT_TRUE (silent (driver.left, pausedAt + fadeSamples, driver.left.size()));
    EXPECT_EQ (engine.getFadeGain(), 0.0f);

    // The stream stopped at the end of the chunk in which the fade ended.
    const auto resumeSource = (int) std::lround (engine.getPositionSeconds() * deviceRate);
    EXPECT_GE (resumeSource, sourceAt + fadeSamples);
    EXPECT_LT (resumeSource, sourceAt + fadeSamples + 256);

    const auto resumedAt = driver.left.size();
    engine.play();
    EXPECT_TRUE (engine.isActive());
    driver.render (4800);
    expectSource (driver.left, resumedAt, source, 0, resumeSource, 4800, fadeIn);

    // Quiet only once nothing plays and the followers have decayed.
    EXPECT_FALSE (engine.isQuiet());
    engine.pause();
    driver.render (48000);
    EXPECT_TRUE (engine.isQuiet());
}

TEST_F (EngineCallback, SeeksFadeOutJumpAndFadeIn)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto file = ramp ("a");
    const auto source = decodeFile (file);
    CallbackDriver driver (engine);
    promote (driver, load (file));
    driver.render (2560);

    // Fades out over five chunks, jumps in one silent chunk; gives where the new place begins.
    auto seekAndFind = [&] (double seconds) {
        const auto from = driver.left.size();
        const auto sourceAt = (int) std::lround (engine.getPositionSeconds() * deviceRate);
        engine.seek (seconds);
        driver.render (1280);
        expectSource (driver.left, from, source, 0, sourceAt, fadeSamples, fadeOut);
        EXPECT_EQ (engine.getFadeGain(), 0.0f);
        driver.render (256);
        EXPECT_TRUE (silent (driver.left, from + fadeSamples, driver.left.size()));
        waitForReadAhead(); // the read-ahead thread, idle for up to 100 ms, refills from the new place
        return driver.left.size();
    };

    // To 2 s: fades in from there.
    auto at = seekAndFind (2.0);
    EXPECT_NEAR (engine.getPositionSeconds(), 2.0, 0.01);
    driver.render (2400);
    expectSource (driver.left, at, source, 0, 96000, 2400, fadeIn);

    // To 0: starts at full level.
    at = seekAndFind (0.0);
    driver.render (2400);
    expectSource (driver.left, at, source, 0, 0, 2400);

    // Past the end lands 50 ms before it; below 0 lands at 0.
    struct Case
    {
        double request, lands;
    };

    for (auto c : { Case { -5.0, 0.0 }, Case { 99.0, 2.95 } })
    {
        SCOPED_TRACE (c.request);
        engine.play();
        at = seekAndFind (c.request);
        EXPECT_NEAR (engine.getPositionSeconds(), c.lands, 0.006);
        driver.render (1200);
        expectSource (
            driver.left,
            at,
            source,
            0,
            (int) std::lround (c.lands * deviceRate),
            1200,
            c.lands > 0 ? fadeIn : [] (int) { return 1.0f; });
    }

    // Not a number: ignored.
    engine.seek (std::nan (""));
    EXPECT_TRUE (engine.isPlaying());
}

TEST_F (EngineCallback, SwitchingTracksFadesTheOldOutBeforeTheNewBegins)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto fileA = ramp ("a");
    const auto fileB = writeWav (folder.file ("b.wav"), makeMusic (2, deviceRate, 2.0), deviceRate);
    const auto a = decodeFile (fileA);
    const auto b = decodeFile (fileB);
    CallbackDriver driver (engine);
    const auto startA = promote (driver, load (fileA));
    driver.render (4096);

    const auto switchAt = driver.left.size();
    const auto tokenB = engine.requestLoad (fileB, true, 0.0);
    EXPECT_TRUE (engine.isActive()); // playback is wanted while the new track loads
    ASSERT_TRUE (pumpMessagesUntil ([&] { return wasLoaded (tokenB); }, 10000));
    waitForReadAhead();

    // The request stopped A at once: it fades out, then B starts from its first sample.
    driver.render (fadeSamples + 256);
    expectSource (driver.left, switchAt, a, 0, (int) (switchAt - startA), fadeSamples, fadeOut);
    const auto startB = promote (driver, tokenB);
    EXPECT_TRUE (silent (driver.left, switchAt + fadeSamples, startB));
    driver.render (4800);
    expectSource (driver.left, startB, b, 0, 0, 4800);
    expectSource (driver.right, startB, b, 1, 0, 4800);
    EXPECT_EQ (engine.getMeter().shortTerm.load(), -100.0f); // the meter started afresh
}

TEST_F (EngineCallback, OnlyTheNewestOfQuickRequestsIsPromoted)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    CallbackDriver driver (engine);
    std::vector<juce::File> files;
    std::vector<juce::uint64> tokens;

    for (auto name : { "a", "b", "c", "d" })
        files.push_back (ramp (name, 0.5));

    for (auto& file : files)
        tokens.push_back (engine.requestLoad (file, true, 0.0));

    for (size_t i = 1; i < tokens.size(); ++i)
        EXPECT_EQ (tokens[i], tokens[i - 1] + 1);

    std::set<juce::uint64> seen;
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        driver.render (256);
        seen.insert (engine.getCurrentToken());
        return engine.getCurrentToken() == tokens.back();
    },
                                    10000));

    // The newest report comes last, after any of the earlier requests.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return wasLoaded (tokens.back()); }, 10000));
    seen.erase (0);
    EXPECT_EQ (seen, std::set<juce::uint64> { tokens.back() });

    // One report per request the loader picked up, the newest always among them.
    EXPECT_LE (loaded.size(), tokens.size());
    EXPECT_TRUE (wasLoaded (tokens.back()));
    std::set<juce::uint64> reported;

    for (auto& l : loaded)
        EXPECT_TRUE (reported.insert (l.token).second);
}

TEST_F (EngineCallback, AFileThatCannotBeOpenedStopsTheOldTrack)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    CallbackDriver driver (engine);
    const auto promoted = promote (driver, load (ramp ("a")));
    driver.render (2048);
    ASSERT_GT (promoted, 0u);

    ovrintest::Bytes garbage (5000, 0x5a);
    const auto bad = folder.write ("bad.wav", garbage);

    for (const auto& file : { folder.file ("missing.flac"), bad })
    {
        SCOPED_TRACE (file.getFileName());
        const auto token = engine.requestLoad (file, true, 0.0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return wasLoaded (token); }, 10000));
        EXPECT_FALSE (loaded.back().ok);
        EXPECT_EQ (loaded.back().length, 0.0);

        promote (driver, token);
        driver.render (4800);
        EXPECT_TRUE (silent (driver.left, driver.left.size() - 4800, driver.left.size()));
        EXPECT_FALSE (engine.isActive());
        EXPECT_EQ (engine.getLengthSeconds(), 0.0);
        EXPECT_FALSE (engine.takeFinished());
    }

    // An unload is a success and leaves nothing loaded.
    engine.unload();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return wasLoaded (engine.getLatestToken()); }, 10000));
    EXPECT_TRUE (loaded.back().ok);
}

TEST_F (EngineCallback, WithoutAutoplayTheTrackWaitsPausedAtItsStart)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto file = ramp ("a");
    const auto source = decodeFile (file);
    CallbackDriver driver (engine);
    const auto token = load (file, false, 1.0);
    EXPECT_FALSE (engine.isActive());
    promote (driver, token);
    driver.render (4800);
    EXPECT_TRUE (silent (driver.left, 0, driver.left.size()));
    EXPECT_DOUBLE_EQ (engine.getPositionSeconds(), 1.0);

    const auto from = driver.left.size();
    engine.play();
    driver.render (2400);
    expectSource (driver.left, from, source, 0, 48000, 2400, fadeIn);

    // A start beyond the end is clamped there: played, the track ends at once.
    const auto late = load (ramp ("b", 1.0), true, 5.0);
    promote (driver, late);
    EXPECT_DOUBLE_EQ (engine.getPositionSeconds(), 1.0);
    driver.render (1024);
    EXPECT_TRUE (engine.takeFinished());
}

TEST_F (EngineCallback, VolumeAndLevelGainRampWithoutSteps)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    CallbackDriver driver (engine);
    promote (driver, load (ramp ("a", 5.0))); // the right side is a constant 0.25
    driver.render (2048);
    ASSERT_FLOAT_EQ (driver.right.back(), 0.25f);

    // Volume: the gain law, reached linearly over 50 ms.
    auto from = driver.left.size();
    engine.setVolume (0.5f);
    const auto v = std::pow (0.5f, 2.5f);
    EXPECT_FLOAT_EQ (engine.getTargetGain(), v);
    driver.render (4800);
    const auto step = (v - 1.0f) / 2400.0f;

    for (int k : { 0, 599, 1199, 2000 })
        EXPECT_NEAR (driver.right[from + (size_t) k], 0.25f * (1.0f + step * (float) (k + 1)), 1e-5f) << k;

    EXPECT_FLOAT_EQ (driver.right[from + 2400], 0.25f * v);

    // A slow level change takes 2.5 s.
    from = driver.left.size();
    engine.setLevelGainDb (-6.0f, true);

    // Rendered faster than real time, so in pieces that the read-ahead keeps ahead of.
    for (int done = 0; done < 130000; done += 26000)
    {
        waitForReadAhead();
        driver.render (26000);
    }

    const auto target = v * std::pow (10.0f, -0.3f);
    EXPECT_NEAR (driver.right[from + 59999], 0.25f * (v + target) * 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ (driver.right[from + 121000], 0.25f * target);

    // Muted or at volume 0 the output is silent, but the displays still move.
    for (int mode = 0; mode < 2; ++mode)
    {
        if (mode == 0)
            engine.setMuted (true);
        else
            engine.setVolume (0.0f);

        waitForReadAhead();
        driver.render (9600);
        EXPECT_TRUE (silent (driver.left, driver.left.size() - 4800, driver.left.size()));
        EXPECT_TRUE (silent (driver.right, driver.right.size() - 4800, driver.right.size()));
        EXPECT_GT (engine.getLevel (1), 0.2f);
        EXPECT_GT (engine.getMeter().momentary.load(), -40.0f);
        EXPECT_FLOAT_EQ (engine.getScopeSample (1, engine.getScopeWrite() - 1), 0.25f);
        engine.setMuted (false);
    }

    // Odd values are clamped; not a number is the default.
    engine.setVolume (7.0f);
    EXPECT_EQ (engine.getVolume(), 1.0f);
    engine.setVolume (std::nanf (""));
    EXPECT_EQ (engine.getVolume(), 0.8f);
    engine.setLevelGainDb (-100.0f, false);
    EXPECT_EQ (engine.getTargetGain(), 0.0f);
}

TEST_F (EngineCallback, ADeviceRateChangeKeepsThePosition)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    CallbackDriver driver (engine);
    promote (driver, load (ramp ("a", 5.0)));
    driver.render (24000);
    const auto before = engine.getPositionSeconds();
    EXPECT_NEAR (before, 0.5, 0.01);

    engine.getAudioSource().releaseResources();
    engine.getAudioSource().prepareToPlay (512, 96000.0);
    EXPECT_EQ (engine.getPositionSeconds(), before);
    driver.render (19200); // 0.2 s at the new rate
    EXPECT_NEAR (engine.getPositionSeconds(), before + 0.2, 1e-6);
    EXPECT_FLOAT_EQ (driver.right.back(), 0.25f); // no fade: it plays on, resampled

    engine.getAudioSource().prepareToPlay (512, 44100.0);
    driver.render (4410);
    EXPECT_NEAR (engine.getPositionSeconds(), before + 0.3, 1e-6);
}

TEST_F (EngineCallback, OneAndSixChannelDevices)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto file = ramp ("a");
    const auto source = decodeFile (file);
    CallbackDriver mono (engine, 1);
    const auto start = promote (mono, load (file));
    mono.render (1024);
    CallbackDriver six (engine, 6);
    six.render (1024);

    for (int k = 0; k < 1024; ++k)
    {
        ASSERT_FLOAT_EQ (mono.all[0][start + (size_t) k], (source.getSample (0, k) + source.getSample (1, k)) * 0.5f) << k;
        ASSERT_EQ (six.all[0][(size_t) k], source.getSample (0, 1024 + k)) << k;
        ASSERT_EQ (six.all[1][(size_t) k], source.getSample (1, 1024 + k)) << k;
    }

    for (int c = 2; c < 6; ++c)
        EXPECT_TRUE (silent (six.all[(size_t) c], 0, 1024)) << c;
}

TEST_F (EngineCallback, TheScopeKeepsItsPlaceWhenItsCountWraps)
{
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    const auto file = ramp ("a");
    const auto source = decodeFile (file);
    CallbackDriver driver (engine);
    const auto start = promote (driver, load (file));

    // Half a day of output later the count leaves the int32 range and wraps round.
    const auto before = std::numeric_limits<juce::int32>::max() - 100;
    EngineProbe::scopeWrite (engine).store (before);
    driver.render (512);
    EXPECT_EQ ((juce::int32) engine.getScopeWrite(), std::numeric_limits<juce::int32>::min() + 411);

    for (juce::uint32 k = 0; k < 512; ++k)
    {
        const auto index = ((juce::uint32) before + k) % (juce::uint32) Engine::scopeSize;
        ASSERT_EQ (engine.getScopeSample (0, (juce::uint32) index), source.getSample (0, (int) (driver.left.size() - 512 - start) + (int) k)) << k;
    }
}

TEST_F (EngineCallback, WithoutADeviceLoadsAndSeeksStillWork)
{
    // An engine built without devices never opens one.
    engine.housekeeping();
    engine.wakeDevice();
    engine.followDefaultDevice (true);
    EXPECT_EQ (engine.getDeviceManager().getCurrentAudioDevice(), nullptr);

    const auto token = engine.requestLoad (ramp ("a"), true, 0.5);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getCurrentToken() == token; }, 10000));
    EXPECT_TRUE (engine.isActive());
    EXPECT_DOUBLE_EQ (engine.getPositionSeconds(), 0.5);
    EXPECT_DOUBLE_EQ (engine.getLengthSeconds(), 3.0);

    engine.seek (1.25);
    EXPECT_DOUBLE_EQ (engine.getPositionSeconds(), 1.25);

    // While a new load is outstanding, seeks are ignored.
    const auto second = engine.requestLoad (ramp ("b"), false, 0.0);
    engine.seek (2.0);
    EXPECT_NE (engine.getPositionSeconds(), 2.0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getCurrentToken() == second; }, 10000));
    EXPECT_EQ (engine.getPositionSeconds(), 0.0);

    // A seek made with no device is carried out when the device starts.
    const auto file = ramp ("c");
    const auto source = decodeFile (file);
    const auto third = engine.requestLoad (file, false, 0.0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getCurrentToken() == third; }, 10000));
    waitForReadAhead();
    engine.seek (1.0);
    EXPECT_DOUBLE_EQ (engine.getPositionSeconds(), 1.0);
    engine.getAudioSource().prepareToPlay (256, deviceRate);
    engine.play();
    CallbackDriver driver (engine);
    driver.render (256); // the jump
    waitForReadAhead();
    const auto from = driver.left.size();
    driver.render (2400);
    expectSource (driver.left, from, source, 0, 48000, 2400, fadeIn);
}

TEST_F (EngineCallback, TheCallbackLocksNothingButEachStreamsReadAheadReader)
{
    engine.getAudioSource().prepareToPlay (512, deviceRate);
    juce::AudioBuffer<float> buffer (2, 512);

    // The blocks' locks and the distinct mutexes they took.
    auto render = [&] (int blocks) {
        LockCounter::forgetMutexes();
        std::size_t locks = 0, mutexes = 0;

        for (int i = 0; i < blocks; ++i)
        {
            const juce::AudioSourceChannelInfo info (&buffer, 0, 512);
            LockCounter counter;
            engine.getAudioSource().getNextAudioBlock (info);
            locks += counter.locks();
            mutexes = counter.distinctMutexes();
        }

        return std::make_pair (locks, mutexes);
    };

    EXPECT_EQ (render (10).first, 0u) << "nothing loaded";

    const auto a = ramp ("a", 2.0);
    const auto b = ramp ("b", 1.0, 44100.0);
    load (a);
    auto [locks, mutexes] = render (40);
    // The framework's buffering reader locks its own buffer on every read; the stream lock is a
    // spin lock the callback only tries.
    EXPECT_GT (locks, 0u);
    EXPECT_EQ (mutexes, 1u) << "playing: the current stream's reader alone";

    engine.pause();
    render (10); // the fade
    EXPECT_EQ (render (20).first, 0u) << "paused";

    // Across a track change, the old stream's reader while it fades and then the new one's.
    engine.play();
    load (b);
    std::tie (locks, mutexes) = render (40);
    EXPECT_LE (mutexes, 2u);
    EXPECT_EQ (render (20).second, 1u) << "the new stream's reader alone";

    // The counter itself sees what it should.
    LockCounter check;
    juce::CriticalSection section;
    section.enter();
    section.exit();
    EXPECT_EQ (check.locks(), 1u);
}

TEST_F (EngineCallback, TheCallbackNeverAllocatesOrFrees)
{
    engine.getAudioSource().prepareToPlay (512, deviceRate);
    juce::AudioBuffer<float> buffer (2, 512);
    std::size_t allocations = 0, frees = 0;

    auto renderFor = [&] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            const juce::AudioSourceChannelInfo info (&buffer, 0, 512);
            AllocationCounter counter;
            engine.getAudioSource().getNextAudioBlock (info);
            allocations += counter.allocations();
            frees += counter.frees();
        }
    };

    const auto a = ramp ("a", 2.0);
    const auto b = ramp ("b", 1.0, 44100.0);
    const auto first = load (a);

    renderFor (4); // promotion and start
    ASSERT_EQ (engine.getCurrentToken(), first);
    engine.pause();
    renderFor (10);
    engine.play();
    engine.seek (1.5);
    renderFor (20);
    engine.setVolume (0.3f);
    engine.setLevelGainDb (-3.0f, true);
    renderFor (10);

    // A track change hands the old stream back for the loader to destroy.
    load (b);
    renderFor (20);
    ASSERT_EQ (engine.getCurrentToken(), engine.getLatestToken());
    engine.setMuted (true);
    renderFor (200); // to the end of the track
    EXPECT_TRUE (engine.takeFinished());
    const auto unloaded = engine.getLatestToken() + 1;
    engine.unload();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return wasLoaded (unloaded); }, 10000));
    renderFor (10);

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);

    // The counter itself sees what it should.
    AllocationCounter check;
    ::operator delete (::operator new (16));
    EXPECT_EQ (check.allocations(), 1u);
    EXPECT_EQ (check.frees(), 1u);
}
