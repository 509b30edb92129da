/*
 * Takes multichannel files through the reader and the stereo downmix and checks how loudly each
 * speaker is heard on either side. makeSource writes a WAVE file with a different tone per
 * speaker, the encoders turn it into Vorbis and Opus, and toneAmplitude looks for each tone in the
 * two output channels. Comparing the results with expectedGains shows a speaker that landed on the
 * wrong side or at the wrong level. Source and encoded files go through MaterialCache, and making
 * them takes ffmpeg, oggenc and opusenc.
 */
#include "decoding/AudioFormatSet.h"
#include "decoding/OpenAudioReader.h"
#include "dsp/StereoDownmix.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace ovrintest;

namespace
{
constexpr double rate = 48000.0;
// Low enough that a side can't clip: a front and three attenuated speakers peak at no more than
// 0.2 * (1 + 3 * 0.707), about 0.62.
constexpr double amplitude = 0.2;
constexpr double g = 0.70710677;

// Measured over whole periods of every tone (5 Hz apart), clear of the encoders' first frames.
constexpr int blockStart = 1200;
// 0.2 s, so 60 Hz fits 12 whole periods and 440 Hz fits 88. A new tone must be a multiple of 5 Hz,
// and the block must end within the source's 0.3 s.
constexpr int blockLength = 9600;

struct Speaker
{
    const char* name;
    double frequency;
};

// The low-frequency channel gets a low tone: the encoders keep only its bottom band.
const std::map<juce::String, double> toneOf = {
    { "FL", 440.0 },
    { "FR", 620.0 },
    { "FC", 820.0 },
    { "LFE", 60.0 },
    { "BL", 1010.0 },
    { "BR", 1220.0 },
    { "BC", 1430.0 },
    { "SL", 1660.0 },
    { "SR", 1870.0 },
};

// The speakers of each layout in WAVE channel-mask order, as the source file holds them.
const juce::StringArray layouts[] = {
    { "FL", "FR", "FC" },
    { "FL", "FR", "FC", "BL", "BR" },
    { "FL", "FR", "FC", "LFE", "BL", "BR" },
    { "FL", "FR", "FC", "LFE", "BC", "SL", "SR" },
    { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" },
};

// Where each speaker should be heard in the stereo fold: fronts on their own side, centres on
// both at -3 dB, surrounds on their own side at -3 dB, the low-frequency channel nowhere.
std::pair<double, double> expectedGains (const juce::String& speaker)
{
    if (speaker == "FL")
        return { 1.0, 0.0 };
    if (speaker == "FR")
        return { 0.0, 1.0 };
    if (speaker == "FC" || speaker == "BC")
        return { g, g };
    if (speaker == "LFE")
        return { 0.0, 0.0 };
    // FL has returned above, so this takes BL and SL, and BR and SR fall through to the last line.
    if (speaker.endsWith ("L"))
        return { g, 0.0 };

    return { 0.0, g };
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;

    // The manager is shared by all calls, so the formats are registered on the first one only.
    if (manager.getNumKnownFormats() == 0)
        ovrinplayer::registerAudioFormats (manager);

    return manager;
}

// Correlates the samples with one frequency. Over whole periods a sine of amplitude A sums to A *
// n / 2, hence the factor 2 / n: 0.2 over 9600 samples gives 960 and then 0.2 again. The other
// tones also complete whole periods and cancel out.
double toneAmplitude (const float* samples, int n, double frequency)
{
    std::complex<double> sum;

    for (int i = 0; i < n; ++i)
        sum += (double) samples[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * i / rate);

    return 2.0 * std::abs (sum) / n;
}

// A WAVE_FORMAT_EXTENSIBLE file with the layout's mask, each speaker carrying its own tone.
juce::File makeSource (const juce::StringArray& speakers)
{
    juce::StringArray tones;

    for (const auto& speaker : speakers)
        tones.add (juce::String (amplitude) + "*sin(2*PI*" + juce::String (toneOf.at (speaker)) + "*t)");

    auto name = "tones-" + speakers.joinIntoString ("-") + ".wav";
    auto file = MaterialCache::get().file (name);

    // An existing file is reused as it is. Its name holds only the speakers, so a change to the
    // tones, level or length needs a new name or an emptied cache. The tones and the channel
    // layout are both joined from the same list, which keeps each tone on its speaker.
    if (! file.existsAsFile())
        runEncoder ({ "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "aevalsrc=exprs=" + tones.joinIntoString ("|") + ":s=48000:d=0.3:c=" + speakers.joinIntoString ("+"), "-c:a", "pcm_s16le", file.getFullPathName() });

    return file;
}

// One way to make a test file. An empty command means the WAVE source is read directly, and format
// is the name the reader must report.
struct Encoder
{
    const char* name;
    const char* extension;
    juce::StringArray command;
    const char* format;
};

const Encoder encoders[] = {
    { "wave", "wav", {}, "WAV file" },
    { "oggenc", "ogg", { "oggenc", "-Q", "-q", "6", "-o", "$out", "$in" }, "Ogg-Vorbis file" },
    { "libvorbis", "ogg", { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "$in", "-c:a", "libvorbis", "-q:a", "6", "$out" }, "Ogg-Vorbis file" },
    { "opusenc", "opus", { "opusenc", "--quiet", "--bitrate", "512", "$in", "$out" }, "Opus file" },
};
} // namespace

TEST (EncodedChannelOrder, EachSpeakerReachesItsSideThroughReaderAndDownmix)
{
    for (const auto& speakers : layouts)
    {
        const auto source = makeSource (speakers);
        ASSERT_TRUE (source.existsAsFile()) << speakers.joinIntoString (" ");

        for (const auto& encoder : encoders)
        {
            SCOPED_TRACE (speakers.joinIntoString (" ") + " by " + encoder.name);

            auto file = source;

            // The encoder's name is part of the file name because two encoders write .ogg and
            // would otherwise share one file.
            if (! encoder.command.isEmpty())
                file = MaterialCache::get().encode (source.getFileNameWithoutExtension() + "-" + encoder.name + "." + encoder.extension,
                                                    source,
                                                    encoder.command);

            ASSERT_TRUE (file.existsAsFile());
            auto reader = ovrinplayer::openAudioReader (formats(), file, true);
            ASSERT_NE (reader, nullptr);
            // The format name also selects the channel order for the downmix below. Vorbis puts
            // the centre second of three channels; taken in WAVE order it would be heard at 0 on
            // the left and 1 on the right, not 0.71 on both.
            EXPECT_EQ (reader->getFormatName(), encoder.format);
            ASSERT_EQ ((int) reader->numChannels, speakers.size());
            ASSERT_GE (reader->lengthInSamples, blockStart + blockLength);

            auto audio = readAudio (*reader, blockStart, blockLength);
            juce::AudioBuffer<float> stereo (2, blockLength);
            ovrinplayer::downmixToStereo (audio.getArrayOfReadPointers(),
                                          audio.getNumChannels(),
                                          stereo.getWritePointer (0),
                                          stereo.getWritePointer (1),
                                          blockLength,
                                          ovrinplayer::usesVorbisChannelOrder (reader->getFormatName()));

            for (const auto& speaker : speakers)
            {
                const auto frequency = toneOf.at (speaker);
                const auto [left, right] = expectedGains (speaker);
                // Dividing by the source amplitude turns the level into a gain: a centre tone
                // measured at 0.141 gives 0.71.
                const auto heardLeft = toneAmplitude (stereo.getReadPointer (0), blockLength, frequency) / amplitude;
                const auto heardRight = toneAmplitude (stereo.getReadPointer (1), blockLength, frequency) / amplitude;

                // Lossy coding moves a tone's level by far less than the 0.29 between the gains.
                EXPECT_NEAR (heardLeft, left, 0.08) << speaker << " on the left";
                EXPECT_NEAR (heardRight, right, 0.08) << speaker << " on the right";
            }
        }
    }
}
