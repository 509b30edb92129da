#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <vector>

namespace ovrintest
{
using Bytes = std::vector<juce::uint8>;

/** A fresh folder for one test, removed with the object. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes the bytes to a new file in the folder. */
    juce::File write (const juce::String& name, const Bytes& bytes) const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** Appends little- or big-endian integers and four-character ids to a byte vector. */
struct ByteWriter
{
    Bytes bytes;

    ByteWriter& id (const char* fourCC);
    ByteWriter& u8 (int v);
    ByteWriter& u16le (int v);
    ByteWriter& u32le (juce::uint32 v);
    ByteWriter& u64le (juce::uint64 v);
    ByteWriter& u16be (int v);
    ByteWriter& u32be (juce::uint32 v);
    ByteWriter& raw (const Bytes& b);
    ByteWriter& raw (const void* data, size_t size);
    ByteWriter& zeros (size_t n);
    ByteWriter& text (const char* s);
};

/** A RIFF chunk: id, little-endian size, body, pad byte when odd. */
Bytes riffChunk (const char* id, const Bytes& body);
/** An AIFF chunk: id, big-endian size, body, pad byte when odd. */
Bytes aiffChunk (const char* id, const Bytes& body);

/** A PCM "fmt " chunk body (16 bytes). */
Bytes waveFormat (int tag, int channels, int rate, int bits, int blockAlign = -1);

/** A whole RIFF WAVE file from its chunks; the RIFF size covers them. */
Bytes riffWave (const std::vector<Bytes>& chunks);

/** A simple PCM WAVE file of silence-free 16-bit audio. */
Bytes pcmWave (int channels, int rate, int frames, int bits = 16);

/** An AIFF or AIFC COMM body. */
Bytes aiffCommon (int channels, juce::uint32 frames, int bits, double rate, const char* compression = nullptr);

/** A whole FORM file from its chunks. */
Bytes aiffForm (const char* formType, const std::vector<Bytes>& chunks);

/** The 80-bit extended form of a sample rate. */
Bytes extended80 (double value);

/** Music-like stereo test audio: tones, a beat and a little noise, deterministic. */
juce::AudioBuffer<float> makeMusic (int channels, double rate, double seconds);

/** Writes audio as a 16-bit (or other) WAV file with the framework's writer. */
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 16);

/** Runs a program and waits for it; returns its exit code, or -1 when it could not start.
    Its output goes to 'output' when given.
*/
int runProgram (const juce::StringArray& command,
                juce::String* output = nullptr,
                int timeoutMs = 120000,
                int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);

/** Runs an encoder that must succeed; fails the current test when it does not. */
bool runEncoder (const juce::StringArray& command);

/** The number of audio packets ffprobe counts in a file's first audio stream, -1 on failure. */
juce::int64 ffprobePacketCount (const juce::File& file);

/** Reads a whole file. */
Bytes readBytes (const juce::File& file);

/** Runs a program and keeps only its standard output; returns its exit code, or -1. */
int runProgramStdOut (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 120000);

/** Test files made once per test process, on first use, in one temporary folder. */
class MaterialCache
{
public:
    static MaterialCache& get();

    juce::File file (const juce::String& name) const { return folder.file (name); }

    /** A WAV file of makeMusic audio. */
    juce::File music (int channels, double rate, double seconds, int bits = 16);

    /** The output of a command run once; "$in" and "$out" in it stand for the input and the output file.
        Gives a file that does not exist when the command fails.
    */
    juce::File encode (const juce::String& name, const juce::File& input, const juce::StringArray& command);

private:
    MaterialCache() = default;

    TempFolder folder;
    std::map<juce::String, juce::String> recipes;
};

/** How to make one supported format from a WAV source with a real encoder. */
struct FormatRecipe
{
    const char* name;          // the encoded file's name
    int channels;              // of the source
    double rate;               // of the source
    int bits;                  // of the source
    juce::StringArray command; // "$in" and "$out" as for MaterialCache::encode; empty: the WAV itself
    const char* format;        // the name the reader gives
};

/** WAV 16-bit, 24-bit and float, RF64, AIFF, AIFC, FLAC stereo and mono, Ogg Vorbis, Opus, and MP3
    MPEG-1, MPEG-2 and mono.
*/
const std::vector<FormatRecipe>& everyFormat();

/** Integrated loudness (LUFS) of a file by ffmpeg's ebur128 filter, mono counted twice when
    dualMono is set; NaN, with a test failure, when ffmpeg gives none.
*/
double ffmpegLoudness (const juce::File& file, bool dualMono = false);

/** Sample peak (dBFS) over all channels by ffmpeg's astats filter; NaN, with a test failure, when
    ffmpeg gives none.
*/
double ffmpegPeak (const juce::File& file);

/** The power of one frequency in a block of samples (Goertzel), normalised by the block length. */
double tonePower (const float* samples, int numSamples, double frequency, double rate);

/** Reads a range of a reader into a float buffer of all its channels. */
juce::AudioBuffer<float> readAudio (juce::AudioFormatReader& reader, juce::int64 start, int numSamples);

/** Runs the function in a forked child that does only file work (the parent's other threads do
    not exist there); gives its exit code, 128 + the signal that ended it, or -2 when it had not
    ended after a minute and was killed.
*/
int runInChild (const std::function<int()>& work);

/** Starts the work in a forked child, kills it with SIGKILL after the delay and waits for it. */
void killChildAfter (int delayUs, const std::function<void()>& work);
} // namespace ovrintest
