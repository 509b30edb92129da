/*
 * Plays one track at a time across three threads. The message thread issues numbered load
 * requests, the loader thread opens the newest one and puts it in next, and the audio callback
 * fades out current, swaps next in and leaves the old stream in retired for the loader to free. A
 * request is stale as soon as latestToken has moved past its token, and this comparison guards
 * each hand-over. requestLock covers the request, streamLock the three stream slots; the audio
 * callback only tries streamLock and outputs silence if it is taken.
 */
#include "Engine.h"

#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"

#include <cmath>

namespace ovrinplayer
{
namespace
{
    // NaN means no seek is pending. It equals nothing, itself included, so it has to be tested
    // with isnan; seek() rejects non-finite values, so it cannot arrive as a target.
    constexpr double noSeek = std::numeric_limits<double>::quiet_NaN();
} // namespace

Engine::Engine (bool enableDevice)
    : juce::Thread ("Ovrin loader")
    , deviceFollower (deviceManager, enableDevice)
{
    // Atomics can be neither copied nor moved, so each vector is built at its full size and moved
    // in whole.
    for (auto& s : scope)
        s = std::vector<std::atomic<float>> ((size_t) scopeSize);

    registerAudioFormats (formats);
    readAheadThread.startThread (juce::Thread::Priority::high);

    if (enableDevice)
    {
        deviceFollower.openDefault();
        sourcePlayer.setSource (this);
        deviceManager.addAudioCallback (&sourcePlayer);
    }

    startThread (juce::Thread::Priority::normal);
}

Engine::~Engine()
{
    // The order matters: output stops first so that no callback uses the streams, then queued
    // onLoaded messages are disarmed, then the loader is joined before the slots it fills are
    // emptied. The read-ahead thread goes last because the streams were built on it.
    stopOutput();
    alive.end();

    // The threads are waited for, never killed: a killed thread leaves its locks held and what
    // it uses half torn down, and one the system has not started yet runs on freed memory.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);

    current.reset();
    next.reset();
    retired.reset();
    readAheadThread.signalThreadShouldExit();
    readAheadThread.notify();
    readAheadThread.waitForThreadToExit (-1);
}

void Engine::stopOutput()
{
    // The follower stops first, or it could answer the closing of the device by opening one again.
    deviceFollower.stop();
    deviceManager.removeAudioCallback (&sourcePlayer);
    sourcePlayer.setSource (nullptr);
    deviceManager.closeAudioDevice();
}

//==============================================================================
juce::uint64 Engine::issueRequestLocked (const juce::String& path, double startSeconds)
{
    // Raising the token makes all earlier work stale: the loader drops a stream it is still
    // opening, and render no longer promotes one that waits in next. The request is overwritten,
    // not queued, so of several quick loads only the newest waiting one is opened. The caller
    // holds requestLock.
    const auto token = latestToken.fetch_add (1) + 1;
    request.path = path;
    request.token = token;
    request.startSeconds = startSeconds;
    requestPending = true;
    playing = false;
    finished = false;
    seekRequestSeconds = noSeek;
    return token;
}

juce::uint64 Engine::requestLoad (const juce::File& file, bool autoplay, double startSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::uint64 token = 0;

    {
        const juce::ScopedLock sl (requestLock);
        // Stored before the token is raised, because from then on isActive() answers with
        // playRequested until the new track is current.
        playRequested = autoplay;
        token = issueRequestLocked (file.getFullPathName(), startSeconds);
        notify();
    }

    // Done after requestLock is released, so the loader can take the request while the device
    // opens.
    if (autoplay)
        wakeDevice();

    return token;
}

void Engine::unload()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (requestLock);
    playRequested = false;
    // The empty path travels the same route as a track: the loader posts a null stream, and
    // promoting it empties current after the fade-out.
    issueRequestLocked ({}, 0.0);
    lengthSeconds = 0.0;
    positionSeconds = 0.0;
    notify();
}

void Engine::play()
{
    JUCE_ASSERT_MESSAGE_THREAD
    playRequested = true;

    // While a load is under way, playRequested is enough, as promoteNext turns it into playing.
    // With nothing loaded and nothing coming, the device is left asleep.
    if (currentToken != latestToken || lengthSeconds > 0.0)
    {
        wakeDevice();

        if (currentToken == latestToken)
            playing = true;
    }
}

void Engine::pause()
{
    JUCE_ASSERT_MESSAGE_THREAD
    playRequested = false;
    // render sees this and fades out over about 25 ms; the stream stays in place, so play()
    // resumes from where the fade ended.
    playing = false;
}

void Engine::seek (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! std::isfinite (seconds) || currentToken != latestToken)
        return;

    // Stops 50 ms short of the end: in a 180 s track a seek to 200 becomes 179.95, and a track
    // shorter than 50 ms goes to 0.
    const auto target = seconds < 0.0 ? 0.0 : std::min (seconds, std::max (lengthSeconds - 0.05, 0.0));
    seekRequestSeconds = target;

    // Without a running device no render call performs the seek, so the new position is shown from
    // here.
    if (! prepared)
        positionSeconds = target;
}

void Engine::setVolume (float newVolume)
{
    JUCE_ASSERT_MESSAGE_THREAD
    volume = std::isfinite (newVolume) ? juce::jlimit (0.0f, 1.0f, newVolume) : 0.8f;
}

void Engine::setMuted (bool shouldBeMuted)
{
    JUCE_ASSERT_MESSAGE_THREAD
    muted = shouldBeMuted;
}

void Engine::setLevelGainDb (float dB, bool slow)
{
    // Kept apart from levelGainDb because the gain may belong to a track still loading;
    // promoteNext then applies it with the swap, instead of changing the level of the track that
    // is fading out.
    JUCE_ASSERT_MESSAGE_THREAD
    pendingLevelGainDb = dB;

    if (currentToken == latestToken && dB != levelGainDb)
    {
        slowGainRamp = slow;
        levelGainDb = dB;
    }
}

//==============================================================================
bool Engine::isActive() const noexcept
{
    return currentToken == latestToken ? playing.load() : playRequested.load();
}

bool Engine::takeFinished() noexcept
{
    return finished.exchange (false);
}

bool Engine::isQuiet() const noexcept
{
    // The levels are taken before volume and mute, so a track playing muted is not quiet. 0.0001
    // is -80 dB, which the smoothed levels reach some time after the sound ends.
    return ! playing && fadeGain.load() <= 0.0f && levels[0] < 0.0001f && levels[1] < 0.0001f;
}

float Engine::targetGain() const noexcept
{
    if (muted)
        return 0.0f;

    const auto dB = levelGainDb.load();
    const auto v = volume.load();
    // A level gain of -100 dB or less, or NaN, gives silence. -6 dB gives about 0.501, and the
    // volume curve turns 0.5 into about 0.177, together about 0.089.
    const auto level = dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
    const auto vol = v > 0.0f ? std::pow (std::min (v, 1.0f), 2.5f) : 0.0f;
    return level * vol;
}

//==============================================================================
void Engine::run()
{
    while (! threadShouldExit())
    {
        // notify() ends the wait early for a request. The audio thread sets just retireRequested
        // and does not notify, so the timeout is what gets old streams freed.
        wait (50);

        if (threadShouldExit())
            break;

        {
            // Declared outside the lock's scope so that the streams are destroyed after streamLock
            // is released; freeing them under it would silence audio blocks.
            std::unique_ptr<TrackStream> retiredStream, replacedStream;

            if (retireRequested || ! prepared)
            {
                const juce::SpinLock::ScopedLockType sl (streamLock);
                retiredStream = std::move (retired);
                retireRequested = false;

                // Without a running device nobody else makes the track change.
                if (! prepared && nextPending && nextToken == latestToken)
                    replacedStream = promoteNext (false);
            }
        }

        LoadRequest job;

        {
            const juce::ScopedLock sl (requestLock);

            if (! requestPending)
                continue;

            job = request;
            requestPending = false;
        }

        // Opened without any lock, as it may take long. An unload counts as ok with length 0,
        // while a job overtaken during opening reports ok false under its own token, so the
        // listener must compare tokens.
        auto stream = openStream (job);
        const auto ok = stream != nullptr || job.path.isEmpty();
        const auto length = stream != nullptr ? (double) stream->getLength() / stream->getSampleRate() : 0.0;

        {
            std::unique_ptr<TrackStream> dropped;

            {
                const juce::SpinLock::ScopedLockType sl (streamLock);

                if (job.token == latestToken)
                {
                    // The device rate may have changed since openStream read it. prepareToPlay
                    // updates only the streams already in the slots, so one still in hand is
                    // checked here, under the same lock.
                    if (stream != nullptr && stream->getDeviceRate() != deviceSampleRate)
                        stream->prepare (deviceSampleRate);

                    dropped = std::move (next);
                    next = std::move (stream);
                    // Set for a null stream too: nextPending with an empty next is how an unload
                    // reaches the swap.
                    nextPending = true;
                    nextToken = job.token;
                }
                else
                {
                    dropped = std::move (stream);
                }
            }
        }

        juce::MessageManager::callAsync ([this, watch = alive.watch(), token = job.token, ok, length] {
            if (watch.isAlive() && onLoaded != nullptr)
                onLoaded (token, ok, length);
        });
    }
}

std::unique_ptr<TrackStream> Engine::openStream (const LoadRequest& job)
{
    if (job.path.isEmpty() || ! juce::File::isAbsolutePath (job.path))
        return {};

    auto reader = openAudioReader (formats, juce::File (job.path), true);

    // The token is checked again after each slow step, so an overtaken job ends early and the
    // newer one starts sooner.
    if (reader == nullptr || job.token != latestToken)
        return {};

    auto stream = std::make_unique<TrackStream> (std::move (reader), readAheadThread, job.startSeconds, deviceSampleRate);

    if (job.token != latestToken)
        return {};

    return stream;
}

std::unique_ptr<TrackStream> Engine::promoteNext (bool fromAudioThread) noexcept
{
    // The caller holds streamLock and takes over the old stream, because the audio thread must not
    // free it. A seek still pending was meant for the old track and is dropped.
    auto old = std::move (current);
    current = std::move (next);
    nextPending = false;

    currentToken = nextToken;
    levelGainDb = pendingLevelGainDb.load();
    slowGainRamp = false;
    playing = latestToken == currentToken && current != nullptr && playRequested;
    finished = false;
    seekRequestSeconds = noSeek;

    positionSeconds = current != nullptr ? current->getPosition() / current->getSampleRate() : 0.0;
    lengthSeconds = current != nullptr ? (double) current->getLength() / current->getSampleRate() : 0.0;

    if (fromAudioThread)
    {
        // The fade is at zero here, so the gain can jump unheard; a ramp would begin the new track
        // at the old one's level. From the loader this is left to prepareToPlay, which sets the
        // gain and resets the meter before blocks run.
        outputGain = outputGainTarget = targetGain();
        meter.resetRequested = true;
    }

    return old;
}

//==============================================================================
void Engine::prepareToPlay (int, double sampleRate)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 48000.0;

    const juce::SpinLock::ScopedLockType sl (streamLock);
    deviceSampleRate = sampleRate;
    meter.prepare (sampleRate);
    // At 48 kHz the coefficient is exp(-1/2160), about 0.99954, and a full fade takes 1200
    // samples.
    levelCoeff = (float) std::exp (-1.0 / (sampleRate * 0.045));
    fadeStep = (float) (1.0 / (sampleRate * 0.025));

    for (auto* stream : { current.get(), next.get() })
        if (stream != nullptr)
            stream->prepare (sampleRate);

    outputGain = outputGainTarget = targetGain();
    outputGainShown = outputGain;
    // From here on the swap belongs to render; while prepared is false the loader makes it.
    prepared = true;
}

void Engine::releaseResources()
{
    prepared = false;
}

void Engine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const juce::ScopedNoDenormals noDenormals;
    // Cleared first, so that every early return below leaves silence in the buffer.
    info.clearActiveBufferRegion();

    if (info.buffer == nullptr || info.buffer->getNumChannels() <= 0 || info.numSamples <= 0)
        return;

    const juce::SpinLock::ScopedTryLockType sl (streamLock);

    if (! sl.isLocked())
        return;

    for (int done = 0; done < info.numSamples;)
    {
        const auto n = std::min (chunkSize, info.numSamples - done);
        render (n);
        // The meter and levels read the chunk before writeOutput applies the gain, so they show
        // the track itself, whatever the volume or mute.
        meter.process (chunkLeft.data(), chunkRight.data(), n);
        followLevels (n);
        writeOutput (info, done, n);
        done += n;
    }
}

void Engine::render (int n) noexcept
{
    std::fill_n (chunkLeft.begin(), n, 0.0f);
    std::fill_n (chunkRight.begin(), n, 0.0f);

    // A stream overtaken by a newer request while it waited is never promoted: the newer one
    // replaces it in the slot soon.
    const auto swapWanted = nextPending && retired == nullptr && nextToken == latestToken;
    const auto seekPending = ! std::isnan (seekRequestSeconds.load());
    const auto g = (playing && ! swapWanted && ! seekPending && current != nullptr) ? 1.0f : 0.0f;
    auto fade = fadeGain.load (std::memory_order_relaxed);

    // Swaps and seeks happen only at silence, so they do not click. This chunk stays silent and a
    // later one starts the new sound; a swap goes before a seek.
    if (fade <= 0.0f && g == 0.0f)
    {
        if (swapWanted)
        {
            retired = promoteNext (true);
            retireRequested = retired != nullptr;
        }
        else if (seekPending)
        {
            performSeek();
        }

        return;
    }

    if (current == nullptr)
    {
        fadeGain.store (0.0f, std::memory_order_relaxed);
        return;
    }

    // A track played from its very start needs no fade-in.
    if (fade <= 0.0f && current->getPosition() <= 0.0)
        fade = 1.0f;

    if (current->read (chunkLeft.data(), chunkRight.data(), n))
    {
        // At full level and staying there, the chunk is already what it should be.
        for (int i = (fade == 1.0f && g == 1.0f) ? n : 0; i < n; ++i)
        {
            // min and max make the fade end on exactly 1 or 0, which the equality tests for full
            // level and silence rely on.
            if (fade < g)
                fade = std::min (fade + fadeStep, 1.0f);
            else if (fade > g)
                fade = std::max (fade - fadeStep, 0.0f);

            chunkLeft[(size_t) i] *= fade;
            chunkRight[(size_t) i] *= fade;
        }

        const auto position = current->getPosition();
        const auto length = (double) current->getLength();
        positionSeconds = std::min (position, length) / current->getSampleRate();

        // A track that reaches its end while it fades out for a newer request is not reported as
        // finished.
        if (position >= length && playing && currentToken == latestToken)
        {
            playing = false;
            finished = true;
        }
    }
    else if (g == 0.0f)
    {
        // With no samples to fade, the fade-out ends at once, so a waiting swap or seek goes ahead
        // in the next chunk.
        fade = 0.0f;
    }

    fadeGain.store (fade, std::memory_order_relaxed);
}

void Engine::performSeek() noexcept
{
    auto seconds = seekRequestSeconds.load();

    if (current != nullptr)
    {
        current->seek (seconds * current->getSampleRate());
        current->restartBuffering();
        positionSeconds = seconds;
    }

    // A newer seek that arrived meanwhile stays pending.
    seekRequestSeconds.compare_exchange_strong (seconds, noSeek);
}

void Engine::followLevels (int n) noexcept
{
    // Both sides in one pass, so that the two recursions run side by side.
    const auto coeff = levelCoeff;
    // Counted in unsigned arithmetic: the count passes the int32 range after about 12 hours at
    // 48 kHz, and wrapping by 2^32 keeps every index modulo scopeSize in its place.
    const auto write = (juce::uint32) scopeWrite.load (std::memory_order_relaxed);
    auto l1 = envelope1[0], l2 = envelope2[0], r1 = envelope1[1], r2 = envelope2[1];
    auto* scopeLeft = scope[0].data();
    auto* scopeRight = scope[1].data();
    constexpr auto relaxed = std::memory_order_relaxed;

    for (int i = 0; i < n; ++i)
    {
        const auto x = chunkLeft[(size_t) i], y = chunkRight[(size_t) i];
        const auto a = std::abs (x), b = std::abs (y);
        // Two one-pole smoothers in series: the first follows the absolute sample, the second
        // follows the first, which rounds off the start of each rise. From rest, a sample of 1
        // moves l1 by 1 - coeff, about 0.00046 at 48 kHz.
        l1 = (l1 - a) * coeff + a;
        r1 = (r1 - b) * coeff + b;
        l2 = (l2 - l1) * coeff + l1;
        r2 = (r2 - r1) * coeff + r1;
        // The mask works as a modulo only while scopeSize is a power of two.
        const auto index = (write + (juce::uint32) i) & (juce::uint32) (scopeSize - 1);
        scopeLeft[index].store (x, relaxed);
        scopeRight[index].store (y, relaxed);
    }

    envelope1[0] = l1;
    envelope2[0] = l2;
    envelope1[1] = r1;
    envelope2[1] = r2;
    levels[0] = l2;
    levels[1] = r2;
    // Released, so that a reader that sees the new index sees the samples before it.
    scopeWrite.store ((juce::int32) (write + (juce::uint32) n), std::memory_order_release);
}

void Engine::writeScaled (float* out0, float* out1, int from, int to, float gain) noexcept
{
    if (out1 == nullptr)
    {
        for (int i = from; i < to; ++i)
            out0[i] = (chunkLeft[(size_t) i] * gain + chunkRight[(size_t) i] * gain) * 0.5f;
    }
    else
    {
        for (int i = from; i < to; ++i)
        {
            out0[i] = chunkLeft[(size_t) i] * gain;
            out1[i] = chunkRight[(size_t) i] * gain;
        }
    }
}

void Engine::writeOutput (const juce::AudioSourceChannelInfo& info, int offset, int n) noexcept
{
    // Muting cuts at once, since the buffer is already cleared. The running gain is left alone, so
    // unmuting at an unchanged volume resumes without a ramp.
    if (muted)
        return;

    const auto t = targetGain();

    if (t != outputGainTarget)
    {
        outputGainTarget = t;
        const auto slow = slowGainRamp.exchange (false);
        // A new target during a ramp starts again from the present gain. At 48 kHz a normal ramp
        // takes 2400 samples: from 0.2 to 0.8 the step is 0.00025. The slow flag serves one change
        // and is then cleared.
        const auto d = std::max (1.0, deviceSampleRate * (slow ? 2.5 : 0.05));
        outputGainStep = (float) ((outputGainTarget - outputGain) / d);
    }

    auto* buffer = info.buffer;
    const auto start = info.startSample + offset;
    auto* out0 = buffer->getWritePointer (0, start);
    auto* out1 = buffer->getNumChannels() > 1 ? buffer->getWritePointer (1, start) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        if (outputGain == outputGainTarget)
        {
            // No ramp in progress: the rest of the chunk takes the one gain.
            writeScaled (out0, out1, i, n, outputGain);
            break;
        }

        // The last step lands on the target itself; rounding in repeated additions could otherwise
        // miss it, and the ramp would never compare as done.
        if (std::abs (outputGainStep) >= std::abs (outputGainTarget - outputGain))
            outputGain = outputGainTarget;
        else
            outputGain += outputGainStep;

        const auto l = chunkLeft[(size_t) i] * outputGain;
        const auto r = chunkRight[(size_t) i] * outputGain;

        if (out1 == nullptr)
        {
            out0[i] = (l + r) * 0.5f;
        }
        else
        {
            out0[i] = l;
            out1[i] = r;
        }
    }

    outputGainShown.store (outputGain, std::memory_order_relaxed);
}

//==============================================================================
void Engine::followDefaultDevice (bool force)
{
    deviceFollower.follow (force);
}

void Engine::wakeDevice()
{
    deviceFollower.wake();
}

void Engine::housekeeping()
{
    // A track that is loading to play, or still fading, counts as audible and keeps the device
    // open. The clearing below runs just on the call that closed it.
    if (! deviceFollower.housekeeping (isActive() || ! isQuiet()))
        return;

    // The device is closed, so the audio callback no longer writes what is cleared here.
    for (int c = 0; c < 2; ++c)
    {
        levels[(size_t) c] = 0.0f;
        envelope1[c] = envelope2[c] = 0.0f;
        for (auto& sample : scope[(size_t) c])
            sample.store (0.0f, std::memory_order_relaxed);
    }

    meter.resetRequested = true;
}
} // namespace ovrinplayer
