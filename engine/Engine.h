#pragma once

#include "TrackStream.h"

#include "analysis/LoudnessMeter.h"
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
class Engine : public juce::AudioSource,
               public juce::ChangeListener,
               public juce::Thread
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
    bool isDeviceIdleClosed() const noexcept { return idleClosed; }
    float getFadeGain() const noexcept { return fadeGain.load (std::memory_order_relaxed); }
    float getOutputGain() const noexcept { return outputGainShown.load (std::memory_order_relaxed); }
    float getTargetGain() const noexcept { return targetGain(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    //==============================================================================
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void run() override;

    //==============================================================================
    static constexpr int scopeSize = 65536;
    static constexpr int chunkSize = TrackStream::maxChunk;

    /** Called on the message thread once for each load request that the loader thread handled. */
    std::function<void (juce::uint64 token, bool ok, double lengthSeconds)> onLoaded;

    // Published state, for the owner and the screens to read (never to write).

    /** The token of the newest load request; tokens count up from 1. */
    std::atomic<juce::uint64> latestToken { 0 };
    /** The token of the track being played (or paused). */
    std::atomic<juce::uint64> currentToken { 0 };
    /** No output device is open. */
    std::atomic<bool> noDevice { false };
    std::atomic<double> positionSeconds { 0.0 };
    std::atomic<double> lengthSeconds { 0.0 };
    std::atomic<double> deviceSampleRate { 48000.0 };
    std::atomic<float> levelGainDb { 0.0f };

    /** Left and right output levels (two 45 ms followers in series), before volume and level gain. */
    std::array<std::atomic<float>, 2> levels {};
    /** The most recent output-path samples of each side; the next write goes to scopeWrite % scopeSize. */
    std::array<std::vector<float>, 2> scope;
    std::atomic<juce::int32> scopeWrite { 0 };
    /** The live meter of the output path; its readouts start afresh with every track. */
    LoudnessMeter meter;

private:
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
    bool openAnyDefaultOutput();
    bool hasOpenDevice() const;

    juce::AudioFormatManager formats;
    juce::AudioDeviceManager deviceManager;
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

    const bool deviceEnabled;
    bool idleClosed = false, deviceCheckBusy = false, lastSwitchFailed = false, outputStopped = false, deviceHasRun = false;
    juce::uint32 lastActiveMs = 0, lastDeviceCheckMs = 0;

    platform::LifetimeToken alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};
} // namespace ovrinplayer
