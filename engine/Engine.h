#pragma once

#include "DefaultDeviceFollower.h"
#include "TrackStream.h"

#include "dsp/LoudnessMeter.h"
#include "platform/LifetimeToken.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace ovrinplayer
{
/** Streams one track at a time to the default audio output, with 25 ms fades around every track
    change, seek and pause, the volume and a per-track level gain, and the live loudness, level and
    waveform data that the screens draw.

    Tracks are opened on the "Ovrin loader" thread and buffered ahead on "Ovrin read-ahead"; the
    audio callback only tries the stream lock, reads the read-ahead buffer with no time-out, and
    never allocates, frees or destroys a stream. The one lock it does take is the framework's:
    the buffering reader locks its own buffer for the moment of every read, which the read-ahead
    thread holds only while it swaps a block in. Commands and device following run on the message
    thread; the queries are lock-free.
*/
class Engine : private juce::AudioSource,
               private juce::Thread
{
public:
    explicit Engine (bool deviceEnabled);
    ~Engine() override;

    //==============================================================================
    /** Asks for a file to be opened and to replace the current track; gives the request's token. */
    juce::uint64 requestLoad (const juce::File& file, bool autoplay, double startSeconds);
    /** Fades out and drops the current track. */
    void unload();
    void play();
    void pause();
    /** Jumps to a time in the current track; ignored while a load is outstanding. */
    void seek (double seconds);
    void setVolume (float newVolume);
    void setMuted (bool shouldBeMuted);
    void setLevelGainDb (float dB, bool slow);

    /** Switches to the system's default output device when the open one is not it. */
    void followDefaultDevice (bool force);
    /** Reopens the device closed for silence; called when playback is asked for. */
    void wakeDevice();
    /** Device following and the idle close; call it periodically from the message thread. */
    void housekeeping();
    /** Detaches the engine from the output and closes the device for good (the first steps of
        destruction, for an owner that must silence the audio before it saves and tears down).
    */
    void stopOutput();

    //==============================================================================
    /** What the transport shows as playing. */
    bool isActive() const noexcept;
    /** True once when the current track reached its end while playing. */
    bool takeFinished() noexcept;
    /** Nothing plays and the output has fallen silent. */
    bool isQuiet() const noexcept;

    float getVolume() const noexcept { return volume.load(); }
    bool isMuted() const noexcept { return muted.load(); }
    bool isPlaying() const noexcept { return playing.load(); }
    bool isPrepared() const noexcept { return prepared.load(); }
    bool isDeviceIdleClosed() const noexcept { return deviceFollower.isIdleClosed(); }
    float getFadeGain() const noexcept { return fadeGain.load (std::memory_order_relaxed); }
    float getOutputGain() const noexcept { return outputGainShown.load (std::memory_order_relaxed); }
    float getTargetGain() const noexcept { return targetGain(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    /** What the output device plays; the device manager's player is attached to it. */
    juce::AudioSource& getAudioSource() noexcept { return *this; }

    //==============================================================================
    // Published state, for the owner and the screens; lock-free on any thread.

    /** The token of the newest load request; tokens count up from 1. */
    juce::uint64 getLatestToken() const noexcept { return latestToken.load(); }
    /** The token of the track being played (or paused). */
    juce::uint64 getCurrentToken() const noexcept { return currentToken.load(); }
    /** No output device is open. */
    bool hasNoDevice() const noexcept { return deviceFollower.hasNoDevice(); }
    double getPositionSeconds() const noexcept { return positionSeconds.load(); }
    double getLengthSeconds() const noexcept { return lengthSeconds.load(); }
    double getDeviceSampleRate() const noexcept { return deviceSampleRate.load (std::memory_order_relaxed); }
    float getLevelGainDb() const noexcept { return levelGainDb.load(); }

    /** The output level of side 0 (left) or 1 (right): two 45 ms followers in series, before the
        volume and the level gain.
    */
    float getLevel (int side) const noexcept { return levels[(size_t) (side & 1)].load (std::memory_order_relaxed); }
    /** One of the most recent output-path samples of side 0 or 1, at an index taken modulo
        scopeSize. The audio thread writes them as the message thread reads, so each is atomic. */
    float getScopeSample (int side, juce::uint32 index) const noexcept
    {
        return scope[(size_t) (side & 1)][(size_t) (index & (juce::uint32) (scopeSize - 1))].load (std::memory_order_relaxed);
    }
    /** Where the next scope sample goes, modulo scopeSize; wraps past the int32 range. */
    juce::uint32 getScopeWrite() const noexcept { return (juce::uint32) scopeWrite.load (std::memory_order_acquire); }
    /** The live meter of the output path; its readouts start afresh with every track. */
    const LoudnessMeter& getMeter() const noexcept { return meter; }

    //==============================================================================
    static constexpr int scopeSize = 65536;
    static constexpr int chunkSize = TrackStream::maxChunk;

    /** Called on the message thread once for each load request that the loader thread handled. */
    std::function<void (juce::uint64 token, bool ok, double lengthSeconds)> onLoaded;

private:
    friend struct EngineProbe;

    struct LoadRequest
    {
        juce::String path;
        juce::uint64 token = 0;
        double startSeconds = 0.0;
    };

    std::unique_ptr<TrackStream> openStream (const LoadRequest& request);
    std::unique_ptr<TrackStream> promoteNext (bool fromAudioThread) noexcept;
    juce::uint64 issueRequestLocked (const juce::String& path, double startSeconds);
    void render (int n) noexcept;
    void performSeek() noexcept;
    void followLevels (int n) noexcept;
    void writeOutput (const juce::AudioSourceChannelInfo& info, int offset, int n) noexcept;
    void writeScaled (float* out0, float* out1, int from, int to, float gain) noexcept;
    float targetGain() const noexcept;
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void run() override;

    juce::AudioFormatManager formats;
    juce::AudioDeviceManager deviceManager;
    DefaultDeviceFollower deviceFollower;
    std::atomic<float> volume { 0.8f };
    std::atomic<bool> muted { false };
    juce::TimeSliceThread readAheadThread { "Ovrin read-ahead" };
    juce::AudioSourcePlayer sourcePlayer;

    juce::SpinLock streamLock;
    std::unique_ptr<TrackStream> current, next, retired;
    bool nextPending = false;
    juce::uint64 nextToken = 0;

    juce::CriticalSection requestLock;
    LoadRequest request;
    bool requestPending = false;

    std::atomic<bool> playing { false }, playRequested { false }, finished { false }, prepared { false },
        slowGainRamp { false }, retireRequested { false };
    std::atomic<double> seekRequestSeconds { std::numeric_limits<double>::quiet_NaN() };
    std::atomic<float> pendingLevelGainDb { 0.0f };

    std::atomic<float> fadeGain { 0.0f };
    float outputGain = 0.0f, outputGainTarget = 0.0f, outputGainStep = 0.0f, fadeStep = 0.001f;
    std::atomic<float> outputGainShown { 0.0f };

    float levelCoeff = 0.999f;
    float envelope1[2] = {}, envelope2[2] = {};
    std::array<float, chunkSize> chunkLeft {}, chunkRight {};

    std::atomic<juce::uint64> latestToken { 0 }, currentToken { 0 };
    std::atomic<double> positionSeconds { 0.0 }, lengthSeconds { 0.0 }, deviceSampleRate { 48000.0 };
    std::atomic<float> levelGainDb { 0.0f };
    std::array<std::atomic<float>, 2> levels {};
    std::array<std::vector<std::atomic<float>>, 2> scope;
    std::atomic<juce::int32> scopeWrite { 0 };
    LoudnessMeter meter;

    platform::LifetimeToken alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};
} // namespace ovrinplayer
