/*
 * Holds the player's Vorbis reader against JUCE's own, which reads the same file at the same
 * positions and so supplies the expected samples. Both are opened through one helper on files made
 * by oggenc. A second test joins a stereo and a mono file byte for byte and checks the part where
 * the channel count drops.
 */
#include "decoding/VorbisAudioFormat.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrintest;

MaterialCache& cache() { return MaterialCache::get(); }

juce::File vorbisOf (const juce::File& wav, const juce::String& name)
{
    return cache().encode (name, wav, { "oggenc", "-Q", "-q", "5", "-o", "$out", "$in" });
}

std::unique_ptr<juce::AudioFormatReader> openWith (juce::AudioFormat& format, const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels, int count)
{
    float worst = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}
} // namespace

// The same decoder underneath: every read, after any seek, gives what the framework's reader gives.
TEST (VorbisAudioFormat, ReadsWhatTheFrameworkReaderReads)
{
    const auto file = vorbisOf (cache().music (2, 44100.0, 4.0), "vorbis-4s.ogg");
    ovrinplayer::VorbisAudioFormat ours;
    juce::OggVorbisAudioFormat framework;
    auto reader = openWith (ours, file);
    auto reference = openWith (framework, file);
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (reference, nullptr);

    EXPECT_EQ (reader->getFormatName(), "Ogg-Vorbis file");
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, reference->lengthInSamples);

    const auto length = (int) reader->lengthInSamples;
    // Four seconds are 176400 samples, so the third read takes the last 45328. The later ones jump
    // back, forward and past the end, where 500 samples are sound and 1500 silence.
    const std::vector<std::pair<int, int>> reads { { 0, 65536 }, { 65536, 65536 }, { 131072, length - 131072 }, // the pass's blocks
                                                   { 100000, 3000 },
                                                   { 5, 100 },
                                                   { 90000, 1 },
                                                   { length - 500, 2000 }, // past the end: silence
                                                   { 44100, 20000 } };

    for (auto [start, count] : reads)
    {
        SCOPED_TRACE (start);
        const auto got = readAudio (*reader, start, count);
        const auto expected = readAudio (*reference, start, count);
        EXPECT_EQ (largestDifference (got, expected, 2, count), 0.0f);
        // Measures just the part inside the file: for the read at length - 500, 500 of the 2000
        // samples. This also keeps two silent readers from passing as equal.
        EXPECT_GT (got.getRMSLevel (0, 0, std::min (count, length - start)), 0.01f);
    }
}

// A chained file whose second link is mono: both channels carry it, and nothing is read from a
// channel the link does not have.
TEST (VorbisAudioFormat, AMonoLinkAfterAStereoOnePlaysOnBothChannels)
{
    const auto stereo = vorbisOf (cache().music (2, 44100.0, 2.0), "chain-stereo.ogg");
    const auto mono = vorbisOf (cache().music (1, 44100.0, 2.0), "chain-mono.ogg");
    ASSERT_TRUE (stereo.existsAsFile() && mono.existsAsFile());

    TempFolder folder;
    auto bytes = readBytes (stereo);
    const auto tail = readBytes (mono);
    // Complete Ogg files written one after another form a chained file, so no repackaging is
    // needed.
    bytes.insert (bytes.end(), tail.begin(), tail.end());
    const auto chained = folder.write ("chained.ogg", bytes);

    ovrinplayer::VorbisAudioFormat format;
    auto reader = openWith (format, chained);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    // Two links of two seconds at 44.1 kHz, 88200 samples each; the channel count is that of the
    // first link.
    ASSERT_EQ (reader->lengthInSamples, 2 * 88200);

    // Begins 1000 samples into the mono link without reading the stereo one first, so the seek
    // itself has to cope with the change.
    const auto second = readAudio (*reader, 88200 + 1000, 40000);
    EXPECT_GT (second.getRMSLevel (0, 0, 40000), 0.01f);

    for (int i = 0; i < 40000; ++i)
        ASSERT_EQ (second.getSample (0, i), second.getSample (1, i)) << i;

    // Read through from the first link into the second, as the measurement pass does.
    auto whole = readAudio (*reader, 0, (int) reader->lengthInSamples);
    // Channel 1 is the one the mono link lacks, and the samples from 88200 on are that link's.
    EXPECT_GT (whole.getRMSLevel (1, 88200, 88200), 0.01f);
}
