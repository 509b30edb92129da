/*
 * Checks tempo and key detection on synthesised drums and chords whose true tempo and key are
 * known. The generators render sample vectors from patterns or chord lists with seeded random
 * numbers, so a given input is the same on each run, and analyse() feeds a vector in chunks to a
 * fresh detector and reads both estimates. A second, slower computation of the onset envelope and
 * pitch-class profile is compared with the detector's own. Other tests cover silence, rate limits,
 * non-finite samples, chunk sizes and allocations. A detector must be prepared with the sample
 * rate before it is given samples, and its estimates are read afterwards.
 */
#include "TempoKeyDetector.h"
#include "analysis/MusicalKey.h"
#include "dsp/RealFft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using ovrinplayer::TempoKeyDetector;

constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

// Both results of one run. A tempo of 0 and a key of -1 stand for no estimate, which the silence
// tests rely on.
struct Estimate
{
    float tempo;
    int key;
};

// Runs a whole signal through a new detector, so nothing carries over between calls. The chunk
// must be positive, since the loop advances by it; the last piece is cut to what remains. An empty
// signal skips the loop and goes straight from prepare() to the estimates.
Estimate analyse (const std::vector<float>& signal, double rate, int chunk = 65536)
{
    // The synthetic tails decay exponentially towards zero, where denormal numbers would slow the
    // filter and transforms.
    juce::ScopedNoDenormals noDenormals;
    TempoKeyDetector detector;
    detector.prepare (rate);

    for (size_t pos = 0; pos < signal.size(); pos += (size_t) chunk)
        detector.process (signal.data() + pos, (int) std::min (signal.size() - pos, (size_t) chunk));

    return { detector.tempo(), detector.key() };
}

//==============================================================================
// Drum kit: a kick with a falling pitch, a snare of noise over a drum tone, a closed or open hat of
// high-passed noise, all with exponential decays.
struct Pattern
{
    // Each of the three step strings needs 16 characters, because makeDrums() indexes them with
    // the step modulo 16 and checks no length.
    const char* name;
    const char* kick; // 16 steps a bar: x a hit, o an open hat
    const char* snare;
    const char* hat;
};

const Pattern rock { "rock", "x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x." };
const Pattern ballad { "ballad", "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x." };
const Pattern floor4 { "four on the floor", "x...x...x...x...", "....x.......x...", "..o...o...o...o." };
const Pattern syncopated { "syncopated", "x..x..x...x.....", "....x..x....x...", "xxxxxxxxxxxxxxxx" };
const Pattern breakbeat { "breakbeat", "x.x.......xx....", "....x..x.x..x..x", "x.x.x.x.x.x.x.x." };
const Pattern twoStep { "two-step", "x.........x.....", "....x.......x...", "x.x.x.x.x.x.x.x." };
const Pattern funk { "funk", "x..x..x.x.x.....", "....x..x.x..x..x", "x.x.x.x.x.x.x.x." };
const Pattern hiphop { "hip-hop", "x......x..x.....", "....x.......x...", "x.x.x.x.x.x.x.x." };

struct DrumTrack
{
    double bpm;
    // Not owned: the pattern must outlive the track, as the constants above do.
    const Pattern* pattern;
    double swing; // delay of every second sixteenth, in sixteenths
    bool fills;   // a snare roll on the last beat of every fourth bar
};

// Mixes one hit into the buffer by adding, so overlapping hits sum. A hit that runs past the end
// is cut there. The generator is shared with the caller and advances once per sample, even for a
// kick, which ignores the noise; changing a hit's length therefore changes the noise of the hits
// after it.
void addHit (std::vector<float>& out, double rate, double start, char instrument, float gain, juce::Random& random)
{
    const auto first = (size_t) std::lround (start * rate);
    // A closed hat has decayed to below a thousandth after 0.25 s (decay 0.035 s). The open hat,
    // at 0.18 s, needs the longer buffer that the drums use.
    const double seconds = instrument == 'h' ? 0.25 : 1.2;
    const auto length = (size_t) (seconds * rate);
    double phase = 0.0, previousNoise = 0.0;

    for (size_t i = 0; i < length && first + i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        // A short attack, and a fade over the last half so that no hit ends in a click.
        const double attack = std::min (1.0, t / 0.001) * (t < 0.5 * seconds ? 1.0 : 0.5 + 0.5 * std::cos (twoPi * (t / seconds - 0.5)));
        const double noise = random.nextFloat() * 2.0 - 1.0;
        double v = 0.0;

        if (instrument == 'k')
        {
            // The frequency glides from 150 Hz towards 50 Hz, so the phase is summed sample by
            // sample; computing it as frequency times time would give the wrong pitch during the
            // glide.
            phase += twoPi * (50.0 + 100.0 * std::exp (-t / 0.03)) / rate;
            v = 0.9 * std::sin (phase) * std::exp (-t / 0.18);
        }
        else if (instrument == 's')
        {
            phase += twoPi * 190.0 / rate;
            v = 0.35 * std::sin (phase) * std::exp (-t / 0.07) + 0.45 * noise * std::exp (-t / 0.12);
        }
        else
        {
            const double decay = instrument == 'o' ? 0.18 : 0.035;
            // Subtracting the previous noise sample is a simple high-pass, which removes most of
            // the low end and leaves the hat bright.
            v = 0.3 * (noise - previousNoise) * std::exp (-t / decay);
        }

        previousNoise = noise;
        out[first + i] += (float) (gain * attack * v);
    }
}

// Renders the pattern bar after bar on a grid of sixteenths. The same track, rate, length and seed
// give the same samples, so tests can compare runs exactly.
std::vector<float> makeDrums (const DrumTrack& track, double rate, double seconds, juce::int64 seed = 1)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    juce::Random random (seed);
    // A beat is four steps: at 120 BPM a step lasts 60 / 120 / 4 = 0.125 s.
    const double step = 60.0 / track.bpm / 4.0;
    // The last four steps, one beat, stay empty to leave room for tails. Ten seconds at 120 BPM
    // hold 80 steps, of which 76 are played.
    const int steps = (int) (seconds / step) - 4;

    for (int s = 0; s < steps; ++s)
    {
        const int bar = s / 16, inBar = s % 16;
        // Only odd steps are delayed, so the beats and eighths stay on the grid. At 85 BPM a step
        // is 0.176 s, and a swing of 0.15 shifts the odd ones by about 26 ms.
        const double start = s * step + (inBar % 2 == 1 ? track.swing * step : 0.0);
        const auto& p = *track.pattern;
        // Bars count from 0, so the fill falls in bars 3, 7, 11 and so on, at steps 12 to 15. Its
        // gain climbs from 0.5 to 0.8, and it replaces the pattern's snare there rather than
        // adding to it.
        const bool fill = track.fills && bar % 4 == 3 && inBar >= 12;
        // Drawn for each step, including silent ones, so the random sequence does not depend on
        // whether this step has a hit until a hit draws its own noise.
        const float velocity = 0.85f + 0.15f * random.nextFloat();

        if (p.kick[inBar] == 'x')
            addHit (out, rate, start, 'k', velocity, random);

        if (fill)
            addHit (out, rate, start, 's', 0.5f + 0.1f * (float) (inBar - 12), random);
        else if (p.snare[inBar] == 'x')
            addHit (out, rate, start, 's', velocity, random);

        if (p.hat[inBar] != '.')
            addHit (out, rate, start, p.hat[inBar] == 'o' ? 'o' : 'h', (inBar % 4 == 0 ? 1.0f : 0.6f) * velocity, random);
    }

    return out;
}

std::string describe (const DrumTrack& t, double rate)
{
    return juce::String (t.bpm).toStdString() + " BPM " + t.pattern->name + " at " + juce::String (rate).toStdString()
           + " Hz, swing " + juce::String (t.swing).toStdString() + (t.fills ? ", fills" : "");
}

// These grooves must be read at the played tempo itself, not at half or double. They cover tempi
// from 70 to 180 BPM, both ends of the range the detector reports, with swing, fills and three
// sample rates.
TEST (TempoKeyDetector, DrumPatternsReadTheirTempo)
{
    struct Case
    {
        DrumTrack track;
        double rate;
        double seconds;
    };

    const Case cases[] = {
        { { 70.0, &ballad, 0.0, false }, 44100.0, 60.0 },
        { { 85.0, &funk, 0.15, false }, 48000.0, 50.0 },
        { { 85.0, &rock, 0.15, true }, 44100.0, 40.0 },
        { { 96.0, &breakbeat, 0.0, true }, 44100.0, 40.0 },
        { { 100.0, &floor4, 0.0, false }, 48000.0, 40.0 },
        { { 120.0, &syncopated, 0.0, true }, 44100.0, 40.0 },
        { { 128.0, &floor4, 0.0, true }, 44100.0, 30.0 },
        { { 140.0, &syncopated, 0.1, false }, 48000.0, 40.0 },
        { { 150.0, &rock, 0.0, true }, 44100.0, 30.0 },
        { { 174.0, &syncopated, 0.0, true }, 48000.0, 40.0 },
        { { 180.0, &floor4, 0.0, false }, 44100.0, 30.0 },
        { { 112.0, &rock, 0.2, true }, 96000.0, 30.0 },
    };

    for (const auto& c : cases)
    {
        const auto result = analyse (makeDrums (c.track, c.rate, c.seconds), c.rate);
        EXPECT_NEAR (result.tempo, c.track.bpm, 0.5) << describe (c.track, c.rate);
    }
}

// Grooves whose strongest periodicity is the half bar or the off-beat pattern: the octave choice
// may land on half or double the played tempo, but the pulse itself must be found exactly.
TEST (TempoKeyDetector, OctaveAmbiguousGroovesFindThePulse)
{
    const DrumTrack tracks[] = {
        { 70.0, &hiphop, 0.0, false },
        { 85.0, &syncopated, 0.15, false },
        { 85.0, &twoStep, 0.0, false },
        { 140.0, &breakbeat, 0.1, false },
        { 150.0, &twoStep, 0.0, true },
        { 174.0, &breakbeat, 0.0, true },
    };

    for (const auto& t : tracks)
    {
        const auto bpm = analyse (makeDrums (t, 48000.0, 40.0), 48000.0).tempo;
        // For a groove at 85 BPM this accepts readings near 42.5, 85 or 170, each within 0.5 BPM,
        // and nothing else such as a 3:2 ratio.
        const bool onPulse = std::abs (bpm - t.bpm) <= 0.5 || std::abs (bpm - 2.0 * t.bpm) <= 0.5 || std::abs (bpm - 0.5 * t.bpm) <= 0.5;
        EXPECT_TRUE (onPulse) << describe (t, 48000.0) << " read as " << bpm;
    }
}

TEST (TempoKeyDetector, TempoIsInRangeWithOneDecimalAndSlowPulsesFoldUp)
{
    // A lone kick every 1.714 s (35 BPM, read an octave up) and two tempi off the integer grid.
    const Pattern kicks { "kicks", "x...x...x...x...", "................", "................" };
    const std::pair<DrumTrack, double> tracks[] = { { { 35.0, &kicks, 0.0, false }, 70.0 },
                                                    { { 93.7, &rock, 0.0, false }, 93.7 },
                                                    { { 166.6, &floor4, 0.1, false }, 166.6 } };

    for (const auto& [track, expected] : tracks)
    {
        const auto bpm = analyse (makeDrums (track, 44100.0, 45.0), 44100.0).tempo;
        SCOPED_TRACE (describe (track, 44100.0) + " read as " + juce::String (bpm).toStdString());
        // Fatal, unlike the checks after it: a missing estimate of 0 would still pass the upper
        // limit and the one-decimal check.
        ASSERT_GE (bpm, 70.0f);
        EXPECT_LE (bpm, 180.0f);
        // Tenfold, a value with one decimal is a whole number, as 93.7 becomes 937. The margin
        // allows for float rounding, since 93.7 has no exact binary form.
        EXPECT_NEAR (bpm * 10.0f, std::round (bpm * 10.0f), 1.0e-3f);
        EXPECT_NEAR (bpm, expected, 0.5);
    }
}

//==============================================================================
// Chords of harmonic tones: six partials falling off like a plucked string, a little detune per
// voice, attack, decay to a sustain and a release, over a bass note on the root.
struct Chord
{
    int root; // MIDI note of the root, around the fourth octave
    bool minor;
    double beats;
};

// Adds one note to the buffer, clipped at its end. The loudness is an attack ramp of 15 ms, a body
// that falls from 1.0 towards 0.45, and a release that starts once the nominal length has passed.
void addNote (std::vector<float>& out, double rate, double start, double length, double frequency, float gain)
{
    const auto first = (size_t) std::lround (start * rate);
    // The extra quarter second holds the release, whose time constant is 20 ms, so it has faded to
    // a few millionths when the loop stops.
    const auto count = (size_t) ((length + 0.25) * rate);

    // Each partial as a rotating phasor with its own decay, which is far cheaper than sines.
    constexpr int partials = 6;
    std::complex<double> phasor[partials], turn[partials];
    double fade[partials];

    for (int k = 0; k < partials; ++k)
    {
        // Partial k + 1 starts at amplitude 1 / (k + 1) and at a phase of k + 1 radians, so the
        // partials do not all line up at the onset.
        phasor[k] = std::polar (1.0 / (k + 1), (double) (k + 1));
        turn[k] = std::polar (1.0, twoPi * frequency * (k + 1) / rate);
        fade[k] = std::exp (-0.3 * (k + 1) / rate);
    }

    const double bodyFade = std::exp (-1.0 / (0.4 * rate));
    double body = 0.55;

    for (size_t i = 0; i < count && first + i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        const double attack = std::min (1.0, t / 0.015);
        const double release = t < length ? 1.0 : std::exp (-(t - length) / 0.02);
        double v = 0.0;

        for (int k = 0; k < partials; ++k)
        {
            v += phasor[k].imag();
            // One complex multiplication advances the angle by the partial's frequency and shrinks
            // its length a little. The fade rate grows with k, so upper partials die sooner and
            // the tone darkens as it rings.
            phasor[k] *= turn[k] * fade[k];
        }

        out[first + i] += (float) (gain * attack * (0.45 + body) * release * v);
        body *= bodyFade;
    }
}

// Plays the chords back to back at two beats per second and repeats the list. Each chord is a
// triad in root position plus a bass two octaves below, which strengthens the root in the profile.
// The cents shift applies to all notes alike, as a recording tuned off 440 Hz would have.
std::vector<float> makeProgression (const std::vector<Chord>& chords, double rate, int repeats, double cents = 0.0, juce::int64 seed = 5)
{
    const double beat = 0.5;
    double total = 0.0;

    for (auto& c : chords)
        total += c.beats * beat;

    // One second more than the chords last, so that the final release fits.
    std::vector<float> out ((size_t) ((total * repeats + 1.0) * rate), 0.0f);
    juce::Random random (seed);
    // MIDI note 69 is 440 Hz and twelve notes double it; cents are hundredths of a note, so note
    // 60 at 0 cents gives 261.6 Hz.
    auto hz = [cents] (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0 + cents / 100.0) / 12.0); };
    double time = 0.0;

    for (int r = 0; r < repeats; ++r)
    {
        for (auto& c : chords)
        {
            const double length = c.beats * beat;
            const int third = c.minor ? 3 : 4;

            for (int interval : { 0, third, 7 })
            {
                // Only the triad is detuned, by at most 0.04 of a semitone either way; the bass
                // stays exactly in tune.
                const double detune = (random.nextFloat() - 0.5) * 0.08; // within 4 cents
                addNote (out, rate, time, length, hz (c.root + interval + detune), 0.12f);
            }

            addNote (out, rate, time, length, hz (c.root - 24), 0.2f);
            time += length;
        }
    }

    return out;
}

// Roots and chords of the usual progressions on a tonic, as MIDI notes from it.
std::vector<Chord> majorOneFourFiveOne (int tonic)
{
    return { { tonic, false, 4 }, { tonic + 5, false, 4 }, { tonic + 7, false, 4 }, { tonic, false, 4 } };
}

std::vector<Chord> majorOneFiveSixFour (int tonic)
{
    // Subtracting 12 keeps the roots close to the tonic. On tonic 64 they are 64, 59, 61 and 57,
    // that is E, B, C# minor and A.
    return { { tonic, false, 4 }, { tonic + 7 - 12, false, 4 }, { tonic + 9 - 12, true, 4 }, { tonic + 5 - 12, false, 4 } };
}

std::vector<Chord> minorOneFourFiveOne (int tonic)
{
    return { { tonic, true, 4 }, { tonic + 5, true, 4 }, { tonic + 7, true, 4 }, { tonic, true, 4 } };
}

// With the tonic held longer, as songs in minor dwell on it; in equal lengths these four chords are
// the relative major's vi-IV-I-V and read as that major key.
std::vector<Chord> minorOneSixThreeSeven (int tonic)
{
    // On tonic 60 this is C minor for eight beats, then G#, D# and A# major for four each.
    return { { tonic, true, 8 }, { tonic + 8 - 12, false, 4 }, { tonic + 3, false, 4 }, { tonic + 10 - 12, false, 4 } };
}

// i-iv-V-i with the major dominant of the harmonic minor.
std::vector<Chord> harmonicMinorCadence (int tonic)
{
    return { { tonic, true, 4 }, { tonic + 5, true, 4 }, { tonic + 7, false, 4 }, { tonic, true, 4 } };
}

// Each progression is played four times and the exact key number must come back, mode included.
// The two detuned cases lie about a third of a semitone off, more than three of the profile's ten
// bins per semitone, so reading them needs tolerance for tuning.
TEST (TempoKeyDetector, ChordProgressionsReadTheirKey)
{
    struct Case
    {
        std::vector<Chord> chords;
        int key;
        double rate;
        double cents;
    };

    // Keys: 0 C, 2 D, 3 D#, 4 E, 7 G, 9 A major; 12 + tonic for minor.
    const Case cases[] = {
        { majorOneFourFiveOne (60), 0, 44100.0, 0.0 },
        { majorOneFourFiveOne (67), 7, 48000.0, 0.0 },
        { majorOneFourFiveOne (63), 3, 44100.0, 0.0 },
        { majorOneFourFiveOne (57), 9, 44100.0, 0.0 },
        { majorOneFiveSixFour (64), 4, 48000.0, 0.0 },
        { minorOneFourFiveOne (57), 12 + 9, 44100.0, 0.0 },
        { minorOneFourFiveOne (64), 12 + 4, 48000.0, 0.0 },
        { minorOneSixThreeSeven (60), 12 + 0, 44100.0, 0.0 },
        { minorOneSixThreeSeven (66), 12 + 6, 44100.0, 0.0 },
        { harmonicMinorCadence (65), 12 + 5, 48000.0, 0.0 },
        { majorOneFourFiveOne (62), 2, 44100.0, 35.0 }, // tuned 35 cents sharp
        { minorOneFourFiveOne (62), 12 + 2, 96000.0, -30.0 },
    };

    for (const auto& c : cases)
    {
        const auto key = analyse (makeProgression (c.chords, c.rate, 4, c.cents), c.rate).key;
        EXPECT_EQ (key, c.key) << "expected " << ovrinplayer::keyName (c.key) << ", read " << ovrinplayer::keyName (key)
                               << " at " << c.rate << " Hz, " << c.cents << " cents";
    }
}

//==============================================================================
// The onset envelope and the pitch-class profile built the plain way, one input sample at a time,
// to hold the detector's own bookkeeping (decimation across blocks, ring positions, windows, band
// edges, running log sums) to the definition.
class ReferenceAnalysis
{
public:
    explicit ReferenceAnalysis (double rate)
        : decimation (std::max (1, (int) std::ceil (rate / 12500.0)))
        , decimatedRate (rate / decimation)
    {
        // The low-pass cutoff is 0.38 of the decimated rate, below its Nyquist limit of 0.5, so
        // the content that would fold back when samples are dropped is weakened first.
        const double w = twoPi * 0.38 * decimatedRate / rate, c = std::cos (w), s = std::sin (w);

        for (double twoQ : { 1.01959116, 1.20268978, 1.79995244, 5.1258309 })
        {
            const double alpha = s / twoQ;
            // Coefficients of a low-pass biquad, already divided by 1 + alpha, in the order b0,
            // b1, b2, a1, a2. The sections run in series, and their delays start at zero.
            sections.push_back ({ (1.0 - c) / (2.0 * (1.0 + alpha)), (1.0 - c) / (1.0 + alpha), (1.0 - c) / (2.0 * (1.0 + alpha)), -2.0 * c / (1.0 + alpha), (1.0 - alpha) / (1.0 + alpha) });
        }

        for (int i = 0; i < 512; ++i)
            onsetWindow.push_back ((float) (0.5 - 0.5 * std::cos (twoPi * i / 512.0)));

        for (int i = 0; i < 8192; ++i)
            chromaWindow.push_back ((float) (0.5 - 0.5 * std::cos (twoPi * i / 8192.0)));

        double windowSum = 0.0;

        for (float v : onsetWindow)
            windowSum += v;

        // Scales power so that a sine of amplitude 1 at a bin's centre reads 1 in that bin. The
        // window sums to 256, so the factor is (2 / 256) squared.
        onsetNorm = (float) std::pow (2.0 / windowSum, 2.0);

        const double binHz = decimatedRate / 512.0;
        edges.push_back (std::max (1, (int) std::round (30.0 / binHz)));

        for (double f = 30.0; edges.back() < 194;)
        {
            f *= std::pow (2.0, 1.0 / 3.0);
            // Edges rise by a third of an octave, but each band keeps at least one bin. At 11025
            // Hz a bin is 21.5 Hz, so 30, 37.8 and 47.6 Hz round to 1, 2 and 2, and the third
            // becomes 3. The last edge is capped at 194, which ends the loop.
            edges.push_back (std::min (std::max ((int) std::round (f / binHz), edges.back() + 1), 194));
        }

        previous.assign (edges.size(), 0.0f);
        chromaBinHz = decimatedRate / 8192.0;
        chromaTopHz = std::min (0.45 * decimatedRate, 2033.4);
        lowBin = (int) std::floor (53.43 / chromaBinHz);
        lowBin = lowBin < 3 ? 2 : lowBin;
        // The upper limit keeps the peak search's right neighbour inside the spectrum, as the
        // lower one keeps the left neighbour off bin 0.
        highBin = std::min (4094, (int) std::ceil (chromaTopHz / chromaBinHz));
    }

    void feed (float input)
    {
        // Non-finite input becomes zero before it reaches the filter; a single NaN in the
        // recursive state would otherwise stay there for good.
        double x = std::isfinite (input) ? std::clamp (input, -1000.0f, 1000.0f) : 0.0f;

        if (decimation >= 2)
        {
            for (auto& f : sections)
            {
                const double y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
                f.x2 = f.x1;
                f.x1 = x;
                f.y2 = f.y1;
                f.y1 = y;
                x = y;
            }

            // The filter has already seen this sample; only its output is dropped. With a factor
            // of 4, input samples 4, 8, 12 and so on are kept.
            if (++phase < decimation)
                return;

            phase = 0;
        }

        ring[(size_t) (count % 8192)] = (float) x;
        ++count;

        // The count is of decimated samples since the start. The first onset frame needs 512 of
        // them, and later ones follow every 128, so neighbouring frames overlap by three quarters.
        if (count >= 512 && count % 128 == 0)
            onsetFrame();

        if (count >= 8192 && count % 4096 == 0)
            chromaFrame();
    }

    std::vector<float> envelope;
    std::array<double, 120> chroma {};

private:
    struct Section
    {
        double b0, b1, b2, a1, a2, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    // Copies the last samples out of the ring, oldest first. The size may be neither above the
    // count so far nor above 8192; the conditions in feed() guarantee both.
    std::vector<float> newest (int size) const
    {
        std::vector<float> out;

        for (juce::int64 n = count - size; n < count; ++n)
            out.push_back (ring[(size_t) (n % 8192)]);

        return out;
    }

    // Appends how much the log energy has risen since the previous frame, summed over the bands.
    // Falling bands count as zero, so a decaying hit does not cancel a new one elsewhere in the
    // spectrum.
    void onsetFrame()
    {
        const auto samples = newest (512);
        ovrinplayer::RealFft fft (9);

        for (size_t i = 0; i < 512; ++i)
            fft.getInput()[i] = samples[i] * onsetWindow[i];

        fft.perform();
        const auto* buffer = fft.getOutput();
        float flux = 0.0f;

        for (size_t k = 0; k + 1 < edges.size(); ++k)
        {
            float energy = 0.0f;

            for (int j = edges[k]; j < edges[k + 1]; ++j)
                energy += buffer[(size_t) (2 * j)] * buffer[(size_t) (2 * j)] + buffer[(size_t) (2 * j + 1)] * buffer[(size_t) (2 * j + 1)];

            // The small constant keeps the logarithm finite in silence and sets a floor, so
            // changes far below it produce hardly any flux.
            const float level = std::log (energy * onsetNorm + 1.0e-8f);

            // The first frame has nothing to compare with and yields 0, while its levels are still
            // stored for the second.
            if (! envelope.empty())
                flux += std::max (0.0f, level - previous[k]);

            previous[k] = level;
        }

        envelope.push_back (flux);
    }

    void chromaFrame()
    {
        const auto samples = newest (8192);
        double squares = 0.0;

        for (float v : samples)
            squares += (double) v * v;

        // The limit is 8192 times 1e-8, an RMS of 0.0001. Quieter frames leave the profile
        // untouched.
        if (squares < 8.192e-5)
            return;

        ovrinplayer::RealFft fft (13);

        for (size_t i = 0; i < 8192; ++i)
            fft.getInput()[i] = samples[i] * chromaWindow[i];

        fft.perform();
        const auto* buffer = fft.getOutput();
        std::vector<double> m (4097), logs (4097);
        double total = 0.0, inRange = 0.0;

        for (int j = 0; j <= 4096; ++j)
        {
            const double re = buffer[(size_t) (2 * j)], im = buffer[(size_t) (2 * j + 1)];
            m[(size_t) j] = std::sqrt (re * re + im * im);
            logs[(size_t) j] = std::log (m[(size_t) j] + 1.0e-12);
            total += j >= 1 ? m[(size_t) j] : 0.0;
            inRange += j >= lowBin && j <= highBin ? m[(size_t) j] : 0.0;
        }

        // Skips frames with a tenth or less of their magnitude in the pitch range. The negated
        // comparison also rejects NaN, and the second test protects the division by inRange below.
        if (! (inRange > 0.1 * total) || inRange <= 0.0)
            return;

        const int lo = std::max (1, lowBin - 24), hi = std::min (highBin + 24, 4096);
        std::array<double, 120> frame {};

        for (int j = lowBin; j <= highBin; ++j)
        {
            // Strict on the left but not on the right, so two equal neighbouring bins count as one
            // peak, at the lower bin.
            if (! (m[(size_t) j] > m[(size_t) j - 1] && m[(size_t) j] >= m[(size_t) j + 1]))
                continue;

            const double u = logs[(size_t) j];
            const int from = std::max (lo, j - 24), to = std::min (j + 24, hi);
            double local = 0.0;

            for (int b = from; b <= to; ++b)
                local += logs[(size_t) b];

            // The mean of logs is the log of the geometric mean, so a peak must stand four times
            // above that of its surroundings, up to 24 bins on either side, itself included.
            if (u < local / (to - from + 1) + std::log (4.0))
                continue;

            const double v = logs[(size_t) j - 1], w = logs[(size_t) j + 1], a = v - 2.0 * u + w;
            // Fits a parabola through the three log magnitudes to find the peak between bins. With
            // v = -2, u = 0 and w = -1, a is -3 and delta 0.17, towards the louder right
            // neighbour.
            const double delta = a < 0.0 ? std::clamp (0.5 * (v - w) / a, -0.5, 0.5) : 0.0;
            const double f = (j + delta) * chromaBinHz;

            if (f < 53.43 || f > chromaTopHz)
                continue;

            // Ten bins per semitone, counted from C. 440 Hz lies 0.75 octave above 261.6 Hz and
            // gives 90; 220 Hz gives -30, which the double modulo below folds to 90 as well.
            const int g = (int) std::floor (120.0 * std::log2 (f / 261.6255653005986) + 0.5);
            frame[(size_t) (((g % 120) + 120) % 120)] += std::exp (u - 0.25 * (v - w) * delta);
        }

        // Dividing by the frame's magnitude in range makes loud and quiet frames weigh alike.
        for (size_t g = 0; g < 120; ++g)
            chroma[g] += frame[g] / inRange;
    }

    int decimation;
    double decimatedRate;
    std::vector<Section> sections;
    int phase = 0;
    juce::int64 count = 0;
    std::array<float, 8192> ring {};
    std::vector<float> onsetWindow, chromaWindow, previous;
    float onsetNorm;
    std::vector<int> edges;
    double chromaBinHz, chromaTopHz;
    int lowBin, highBin;
};

TEST (TempoKeyDetector, EnvelopeAndProfileMatchThePlainComputation)
{
    // The decimation factors are 1, 4 and 8, so the path that bypasses the filter is covered too.
    for (double rate : { 11025.0, 44100.0, 96000.0 })
    {
        auto signal = makeDrums ({ 110.0, &funk, 0.1, true }, rate, 12.0);
        const auto chords = makeProgression (minorOneFourFiveOne (62), rate, 1);

        for (size_t i = 0; i < signal.size() && i < chords.size(); ++i)
            signal[i] += chords[i];

        // Set before both computations run, so cleaning and clamping of samples are compared as
        // well.
        signal[1000] = std::numeric_limits<float>::quiet_NaN();
        signal[2000] = 5000.0f;

        ReferenceAnalysis reference (rate);

        for (float x : signal)
            reference.feed (x);

        TempoKeyDetector detector;
        detector.prepare (rate);

        // Pieces of every length the filter loop treats apart: shorter than its pipeline, and longer.
        const std::array<size_t, 5> pieces { 10007, 1, 3, 13, 500 };

        // The index moves on only after process() has used the same entry, so the step matches the
        // length passed in. The last piece is cut to the end of the signal.
        for (size_t pos = 0, piece = 0; pos < signal.size(); pos += pieces[piece++ % pieces.size()])
            detector.process (signal.data() + pos, (int) std::min (pieces[piece % pieces.size()], signal.size() - pos));

        SCOPED_TRACE (rate);
        // The same float and double operations in the same order, but for the rounding of fused
        // multiply-adds in the filter, which the decimated samples' single precision hides: the same
        // envelope to the bit. The profile's magnitudes are taken in single precision by the detector,
        // in double here.
        const auto& envelope = detector.getOnsetEnvelope();
        ASSERT_EQ (envelope.size(), reference.envelope.size());

        for (size_t i = 0; i < envelope.size(); ++i)
            ASSERT_EQ (envelope[i], reference.envelope[i]) << "onset frame " << i;

        const auto& chroma = detector.getChromaProfile();
        double largest = 0.0;

        for (double v : reference.chroma)
            largest = std::max (largest, v);

        // Without this, two empty profiles would agree with a tolerance of zero and prove nothing.
        ASSERT_GT (largest, 0.0);

        for (size_t g = 0; g < 120; ++g)
            EXPECT_NEAR (chroma[g], reference.chroma[g], 1.0e-6 * largest) << "chroma bin " << g;
    }
}

//==============================================================================
TEST (TempoKeyDetector, SilenceAndTooLittleMaterialGiveNoEstimate)
{
    const double rate = 44100.0;
    EXPECT_EQ (analyse (std::vector<float> ((size_t) (30 * rate), 0.0f), rate).tempo, 0.0f);
    EXPECT_EQ (analyse (std::vector<float> ((size_t) (30 * rate), 0.0f), rate).key, -1);
    EXPECT_EQ (analyse ({}, rate).tempo, 0.0f);

    // Seven seconds of drums in half a minute: too little activity for a tempo.
    auto shortDrums = makeDrums ({ 120.0, &rock, 0.0, false }, rate, 7.2);
    // The padding brings the length to 30 s, so it is the lack of hits and not a short signal that
    // must prevent an estimate.
    shortDrums.resize ((size_t) (30 * rate), 0.0f);
    EXPECT_EQ (analyse (shortDrums, rate).tempo, 0.0f);

    // Chroma frames fall every 4096 decimated samples from the 8192nd on: 32768 decimated samples
    // (131072 at 44.1 kHz) make seven tonal frames, one more frame's worth makes eight.
    const auto chords = makeProgression ({ { 60, false, 16 } }, rate, 1);
    // Both cuts end within the chord's eight seconds, so each frame in them is tonal and only the
    // number of frames differs.
    const std::vector<float> seven (chords.begin(), chords.begin() + 131072);
    const std::vector<float> eight (chords.begin(), chords.begin() + 147456);
    EXPECT_EQ (analyse (seven, rate).key, -1);
    EXPECT_EQ (analyse (eight, rate).key, 0);
}

TEST (TempoKeyDetector, UnsupportedRatesDisableTheDetector)
{
    const auto drums = makeDrums ({ 120.0, &rock, 0.0, false }, 8000.0, 20.0);

    // 3999 and 1000001 sit just outside the accepted limits of 4000 and 1000000. NaN needs its own
    // case because it fails each ordered comparison.
    for (double rate : { 0.0, -44100.0, 3999.0, 1000001.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        TempoKeyDetector detector;
        detector.prepare (rate);
        EXPECT_FALSE (detector.isEnabled()) << rate;
        EXPECT_EQ (detector.getSampleRate(), 0.0) << rate;
        // Samples given to a disabled detector must be ignored and leave both results at no
        // estimate.
        detector.process (drums.data(), (int) drums.size());
        EXPECT_EQ (detector.tempo(), 0.0f) << rate;
        EXPECT_EQ (detector.key(), -1) << rate;
    }

    // The limits themselves are accepted, and a detector disabled once works after a good prepare.
    TempoKeyDetector detector;
    detector.prepare (3999.0);
    detector.prepare (4000.0);
    EXPECT_TRUE (detector.isEnabled());
    detector.prepare (1000000.0);
    EXPECT_EQ (detector.getSampleRate(), 1000000.0);
}

// The low bin is rounded down and the high bin up. 12501 Hz just exceeds 12500, so it is halved to
// 6250.5 Hz with bins of 0.763 Hz, giving 70 and 2666. At 4000 Hz the top is 0.45 of the rate,
// 1800 Hz, hence bin 3687.
TEST (TempoKeyDetector, DecimationAndChromaRangeFollowTheRate)
{
    struct Case
    {
        double rate;
        int decimation, lowBin, highBin;
    };

    // 44.1 kHz: 11025 Hz decimated, 1.346 Hz bins, 53.43 Hz at bin 39.7 and 2033.4 Hz at 1510.9.
    const Case cases[] = {
        { 44100.0, 4, 39, 1511 },
        { 48000.0, 4, 36, 1389 },
        { 96000.0, 8, 36, 1389 },
        { 12500.0, 1, 35, 1333 },
        { 12501.0, 2, 70, 2666 },
        { 4000.0, 1, 109, 3687 },
    };

    for (const auto& c : cases)
    {
        TempoKeyDetector detector;
        detector.prepare (c.rate);
        EXPECT_EQ (detector.getDecimation(), c.decimation) << c.rate;
        EXPECT_EQ (detector.getChromaLowBin(), c.lowBin) << c.rate;
        EXPECT_EQ (detector.getChromaHighBin(), c.highBin) << c.rate;
    }
}

TEST (TempoKeyDetector, NonFiniteAndHugeSamplesCountAsSilenceAndClampedValues)
{
    const double rate = 48000.0;
    auto clean = makeDrums ({ 128.0, &floor4, 0.0, false }, rate, 30.0);
    auto chords = makeProgression (majorOneFourFiveOne (67), rate, 2);

    for (size_t i = 0; i < clean.size() && i < chords.size(); ++i)
        clean[i] += chords[i];

    auto faulty = clean;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Places the four bad values at six points of the signal. The clean copy gets what each should
    // turn into, 0 for the non-finite ones and 1000 for the huge one, so the results can be
    // compared exactly.
    for (size_t i = 100000; i < faulty.size(); i += 250000)
    {
        faulty[i] = nan;
        faulty[i + 1] = inf;
        faulty[i + 2] = -inf;
        faulty[i + 3] = 1.0e30f;
        clean[i] = clean[i + 1] = clean[i + 2] = 0.0f;
        clean[i + 3] = 1000.0f;
    }

    const auto fromClean = analyse (clean, rate), fromFaulty = analyse (faulty, rate);
    EXPECT_EQ (fromFaulty.tempo, fromClean.tempo);
    EXPECT_EQ (fromFaulty.key, fromClean.key);
    EXPECT_NEAR (fromFaulty.tempo, 128.0f, 0.5f);
    EXPECT_EQ (fromFaulty.key, 7);
}

TEST (TempoKeyDetector, ResultsDoNotDependOnHowTheSignalIsCut)
{
    const double rate = 44100.0;
    auto signal = makeDrums ({ 100.0, &syncopated, 0.1, true }, rate, 20.0);
    const auto chords = makeProgression (minorOneFourFiveOne (57), rate, 2);

    for (size_t i = 0; i < signal.size() && i < chords.size(); ++i)
        signal[i] += chords[i];

    // A single call with the whole signal is the yardstick. Equality is exact because the cut may
    // change only the bookkeeping, not the arithmetic result; a chunk of 1 puts each call boundary
    // inside a decimation step.
    const auto whole = analyse (signal, rate, (int) signal.size());

    for (int chunk : { 1, 3, 127, 4096, 65536 })
    {
        const auto cut = analyse (signal, rate, chunk);
        EXPECT_EQ (cut.tempo, whole.tempo) << chunk;
        EXPECT_EQ (cut.key, whole.key) << chunk;
    }
}

TEST (TempoKeyDetector, ProcessAllocatesNothingForTenMinutes)
{
    if (ovrintest::AllocationCounter::seesLibraryAllocations)
        GTEST_SKIP() << "the FFT library's own scratch buffer, freed in every transform, is counted here";

    const double rate = 44100.0;
    const auto loop = makeDrums ({ 120.0, &rock, 0.0, false }, rate, 10.0);
    TempoKeyDetector detector;
    detector.prepare (rate);
    juce::ScopedNoDenormals noDenormals;
    const auto total = (juce::int64) (600.0 * rate);
    // Created after prepare(), whose allocations are permitted, so that only the processing loop
    // is counted. Both counts are checked before tempo() is called.
    ovrintest::AllocationCounter counter;

    for (juce::int64 done = 0; done < total;)
    {
        // Stops at the loop's end so that no call reads past it: with 441000 samples, six calls
        // take 65536 and the seventh 47784. Ten seconds at 120 BPM are exactly 20 beats, so the
        // pulse runs on evenly across the seam.
        const auto n = (int) std::min<juce::int64> (65536, std::min (total - done, (juce::int64) loop.size() - done % (juce::int64) loop.size()));
        detector.process (loop.data() + done % (juce::int64) loop.size(), n);
        done += n;
    }

    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
    EXPECT_NEAR (detector.tempo(), 120.0f, 0.5f);
}
} // namespace
