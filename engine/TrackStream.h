#pragma once

#include "dsp/PolyphaseFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace ovrinplayer
{
/** One opened track as the engine plays it: a read-ahead reader in front of the decoder, a stereo
    history of decoded samples and a polyphase resampler to the device rate.

    Created, primed and destroyed on the engine's loader thread; prepared there or while the device
    starts; read and sought only on the audio thread, where read and seek neither allocate nor wait.
*/
class TrackStream
{
public:
    /** Takes over the decoder. The first read at the start position may wait up to two seconds
        for the read-ahead thread; every later read returns at once.
    */
    TrackStream (std::unique_ptr<juce::AudioFormatReader> decoder,
                 juce::TimeSliceThread& readAheadThread,
                 double startSeconds,
                 double deviceRate);
    ~TrackStream();

    /** Sets up the resampler and buffers for a device rate; keeps the position. Allocates. */
    void prepare (double newDeviceRate);

    /** Moves to a source sample (clamped to 0..length) and clears the history. */
    void seek (double sourceSample) noexcept;

    /** Produces n (at most maxChunk) device-rate samples per channel. On a read-ahead underrun
        gives n zeros and false without moving, for up to eight seconds of device time; after that
        it plays on through whatever has been buffered.
    */
    bool read (float* left, float* right, int n) noexcept;

    /** Asks the read-ahead reader for the current read position, so buffering starts there. */
    void restartBuffering() noexcept;

    /** True when the read-ahead reader holds the next source samples, up to the given time or
        the end. Allocates: never on the audio thread.
    */
    bool isBufferedAhead (double seconds);

    double getPosition() const noexcept { return position; }
    juce::int64 getLength() const noexcept { return length; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getDeviceRate() const noexcept { return deviceRate; }
    double getRatio() const noexcept { return ratio; }
    int getTaps() const noexcept { return filter.taps; }
    juce::int64 getReadPosition() const noexcept { return readPosition; }
    int getNumChannels() const noexcept { return numChannels; }
    /** The decoder gives its channels in the Vorbis order (Vorbis and Opus), not the WAVE order. */
    bool hasVorbisChannelOrder() const noexcept { return isOggVorbis; }
    const PolyphaseFilter& getFilter() const noexcept { return filter; }

    static constexpr int maxChunk = 1024;

private:
    bool fillHistory (int need) noexcept;

    std::unique_ptr<juce::BufferingAudioReader> reader;
    double sampleRate = 48000.0;
    juce::int64 length = 0;
    double position = 0.0;
    PolyphaseFilter filter;
    double ratio = 1.0;
    juce::int64 readPosition = 0;
    juce::int32 historyCount = 0;
    std::vector<float> history[2];
    juce::AudioBuffer<float> scratch;
    double deviceRate = 0.0;
    bool isOggVorbis = false;
    juce::int32 underrunSamples = 0;
    juce::int32 underrunLimit = 0;

    int numChannels = 0;
    int capacity = 0;
    std::vector<float> deltas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackStream)
};
} // namespace ovrinplayer
