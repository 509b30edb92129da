/*
 * Makes the audio files and measurements that tests compare against, and runs work in child
 * processes. ByteWriter builds WAV and AIFF bytes from nested chunks, while makeMusic and writeWav
 * produce ordinary recordings. MaterialCache keeps such recordings and passes them through
 * external encoders, started by runProgram like the ffmpeg and ffprobe measurements. The fork
 * helpers at the end let a test limit or kill a process without harming itself.
 */
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovrintest
{
TempFolder::TempFolder()
{
    static std::atomic<int> counter { 0 };
    auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The process id separates processes running now, the counter separates folders within one.
    // Only a taken name is retried, since another error would repeat for every number.
    auto prefix = "ovrin-test-" + juce::String ((int) getpid()) + "-";

    // Tests run as parallel processes: mkdir fails when the name is taken, so no two share one.
    do
        folder = base.getChildFile (prefix + juce::String (counter++));
    while (mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno == EEXIST);
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

juce::File TempFolder::write (const juce::String& name, const Bytes& bytes) const
{
    auto f = file (name);
    // The name may contain subfolders, which are created here.
    f.getParentDirectory().createDirectory();
    f.replaceWithData (bytes.data(), bytes.size());
    return f;
}

// Copies exactly four bytes, so shorter tags must be padded with spaces, as in "fmt ".
ByteWriter& ByteWriter::id (const char* fourCC) { return raw (fourCC, 4); }
ByteWriter& ByteWriter::u8 (int v)
{
    bytes.push_back ((juce::uint8) v);
    return *this;
}
// Low byte first: 0x1234 is written as 34 12, where u16be writes 12 34.
ByteWriter& ByteWriter::u16le (int v) { return u8 (v & 0xff).u8 ((v >> 8) & 0xff); }
ByteWriter& ByteWriter::u32le (juce::uint32 v) { return u16le ((int) (v & 0xffff)).u16le ((int) (v >> 16)); }
ByteWriter& ByteWriter::u64le (juce::uint64 v) { return u32le ((juce::uint32) v).u32le ((juce::uint32) (v >> 32)); }
ByteWriter& ByteWriter::u16be (int v) { return u8 ((v >> 8) & 0xff).u8 (v & 0xff); }
ByteWriter& ByteWriter::u32be (juce::uint32 v) { return u16be ((int) (v >> 16)).u16be ((int) (v & 0xffff)); }
ByteWriter& ByteWriter::raw (const Bytes& b) { return raw (b.data(), b.size()); }
ByteWriter& ByteWriter::raw (const void* data, size_t size)
{
    auto* p = static_cast<const juce::uint8*> (data);
    bytes.insert (bytes.end(), p, p + size);
    return *this;
}
ByteWriter& ByteWriter::zeros (size_t n)
{
    bytes.insert (bytes.end(), n, 0);
    return *this;
}
ByteWriter& ByteWriter::text (const char* s) { return raw (s, std::strlen (s)); }

// An odd body is followed by a pad byte that the size field leaves out: a body of 3 bytes has size
// 3 but makes a chunk of 8 + 3 + 1 = 12 bytes.
Bytes riffChunk (const char* id, const Bytes& body)
{
    ByteWriter w;
    w.id (id).u32le ((juce::uint32) body.size()).raw (body);

    if ((body.size() & 1) != 0)
        w.u8 (0);

    return w.bytes;
}

Bytes aiffChunk (const char* id, const Bytes& body)
{
    ByteWriter w;
    w.id (id).u32be ((juce::uint32) body.size()).raw (body);

    if ((body.size() & 1) != 0)
        w.u8 (0);

    return w.bytes;
}

Bytes waveFormat (int tag, int channels, int rate, int bits, int blockAlign)
{
    // A negative block alignment asks for the one that follows from the format: 2 channels of 24
    // bits give 6 bytes, and at 48000 Hz a byte rate of 288000. Passing one explicitly allows
    // headers that disagree with it.
    if (blockAlign < 0)
        blockAlign = channels * bits / 8;

    ByteWriter w;
    w.u16le (tag).u16le (channels).u32le ((juce::uint32) rate).u32le ((juce::uint32) (rate * blockAlign)).u16le (blockAlign).u16le (bits);
    return w.bytes;
}

Bytes riffWave (const std::vector<Bytes>& chunks)
{
    ByteWriter body;
    body.id ("WAVE");

    for (auto& c : chunks)
        body.raw (c);

    // The RIFF size covers "WAVE" and the chunks, but not the 8 bytes of this outer header.
    ByteWriter w;
    w.id ("RIFF").u32le ((juce::uint32) body.bytes.size()).raw (body.bytes);
    return w.bytes;
}

Bytes pcmWave (int channels, int rate, int frames, int bits)
{
    ByteWriter data;
    auto bytesPerSample = bits / 8;

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            // Each channel is shifted by one radian, so swapped or duplicated channels show up.
            auto v = (int) (std::sin (i * 0.05 + ch) * 8000.0);

            // 8-bit WAV samples are unsigned around 128, so a value of 8000 becomes 31 + 128 =
            // 159. Wider samples put zero bytes first, which leaves the 16-bit value in the most
            // significant bytes of the little-endian sample.
            if (bits == 8)
                data.u8 ((v >> 8) + 128);
            else
                data.zeros ((size_t) bytesPerSample - 2).u16le (v & 0xffff);
        }

    return riffWave ({ riffChunk ("fmt ", waveFormat (1, channels, rate, bits)), riffChunk ("data", data.bytes) });
}

// Encodes the big-endian 80-bit float in which AIFF stores its sample rate. For 44100, frexp gives
// an exponent of 16, stored as 16 - 1 + 16383 = 16398, and the mantissa bits are 0xAC44 followed
// by zeros.
Bytes extended80 (double value)
{
    ByteWriter w;

    if (value <= 0)
        return w.zeros (10).bytes;

    int exponent = 0;
    auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= mantissa < 1
    // A mantissa of at least 0.5 always sets the top bit, which this format stores explicitly, and
    // one below 1 keeps the result within 64 bits.
    auto bits = (juce::uint64) std::ldexp (mantissa, 64);
    w.u16be (exponent - 1 + 16383);
    w.u32be ((juce::uint32) (bits >> 32)).u32be ((juce::uint32) bits);
    return w.bytes;
}

Bytes aiffCommon (int channels, juce::uint32 frames, int bits, double rate, const char* compression)
{
    ByteWriter w;
    w.u16be (channels).u32be (frames).u16be (bits).raw (extended80 (rate));

    // Only AIFC has a compression type. The two zeros are its empty name: a length byte of 0 and a
    // pad byte that keeps the chunk even.
    if (compression != nullptr)
        w.id (compression).u8 (0).u8 (0);

    return w.bytes;
}

Bytes aiffForm (const char* formType, const std::vector<Bytes>& chunks)
{
    ByteWriter body;
    body.id (formType);

    for (auto& c : chunks)
        body.raw (c);

    ByteWriter w;
    w.id ("FORM").u32be ((juce::uint32) body.bytes.size()).raw (body.bytes);
    return w.bytes;
}

juce::AudioBuffer<float> makeMusic (int channels, double rate, double seconds)
{
    auto frames = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (channels, frames);
    // The fixed seed makes equal arguments give equal audio, so a cached file matches a newly
    // generated one.
    juce::Random random (1234);
    const double notes[] = { 220.0, 277.18, 329.63, 440.0, 369.99, 293.66 };

    for (int i = 0; i < frames; ++i)
    {
        auto t = i / rate;
        // Each note lasts half a second and the six repeat every 3 seconds: at t = 1.7 the index
        // is 3, which is 440 Hz.
        auto note = notes[(int) (t * 2.0) % 6];
        auto beatPhase = std::fmod (t, 0.5);
        auto kick = std::exp (-beatPhase * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * beatPhase);
        auto tone = 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * note * t)
                    + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * note * 2.0 * t);
        // Drawn once per frame, so the channels share the same noise and differ only in the level
        // of the tone. In stereo the second channel has it at 0.85. The parts add up to at most
        // 0.67, clear of clipping.
        auto noise = 0.02 * (random.nextFloat() * 2.0f - 1.0f);

        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, (float) (tone * (1.0 - 0.3 * ch / juce::jmax (1, channels)) + 0.3 * kick + noise));
    }

    return audio;
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // JUCE opens an output stream at the end of an existing file, so an old one would be appended
    // to.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));

    // Without a writer the stream still belongs to its unique_ptr, so it may be released only
    // after this check.
    if (writer == nullptr)
        return {};

    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// Returns the program's exit code, or -1 when it does not start or has to be killed; output is
// then left untouched.
int runProgram (const juce::StringArray& command, juce::String* output, int timeoutMs, int streams)
{
    juce::ChildProcess process;

    if (! process.start (command, streams))
        return -1;

    // Drained before the wait, because a child that fills the pipe blocks and would never finish.
    auto text = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }

    if (output != nullptr)
        *output = text;

    return (int) process.getExitCode();
}

bool runEncoder (const juce::StringArray& command)
{
    juce::String output;
    auto code = runProgram (command, &output);
    EXPECT_EQ (code, 0) << command.joinIntoString (" ") << "\n"
                        << output;
    return code == 0;
}

juce::int64 ffprobePacketCount (const juce::File& file)
{
    juce::String output;

    if (runProgram ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file.getFullPathName() }, &output) != 0)
        return -1;

    // ffprobe may end the field with a comma: "1234," becomes "1234".
    auto text = output.trim().upToFirstOccurrenceOf (",", false, false).trim();
    // containsOnly also holds for an empty string, hence the second test. An answer such as "N/A"
    // gives -1.
    return text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getLargeIntValue() : -1;
}

Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* p = static_cast<const juce::uint8*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// Leaves out standard error, so warnings cannot mix with output that is to be parsed.
int runProgramStdOut (const juce::StringArray& command, juce::String* output, int timeoutMs)
{
    return runProgram (command, output, timeoutMs, juce::ChildProcess::wantStdOut);
}

MaterialCache& MaterialCache::get()
{
    static MaterialCache cache;
    return cache;
}

juce::File MaterialCache::music (int channels, double rate, double seconds, int bits)
{
    // The name is the cache key: two sets of arguments get separate files only if they differ as
    // printed here, with a whole-number rate and two decimals of seconds.
    auto f = file ("music-" + juce::String (channels) + "ch-" + juce::String ((int) rate) + "-"
                   + juce::String (seconds, 2) + "s-" + juce::String (bits) + ".wav");

    if (! f.existsAsFile())
        writeWav (f, makeMusic (channels, rate, seconds), rate, bits);

    return f;
}

// Runs an encoder once per name and process. The path is returned even when the encoder failed, in
// which case runEncoder has already recorded a test failure.
juce::File MaterialCache::encode (const juce::String& name, const juce::File& input, const juce::StringArray& command)
{
    auto out = file (name);
    auto recipe = input.getFullPathName() + "\n" + command.joinIntoString ("\n");
    auto known = recipes.find (name);

    if (known != recipes.end())
    {
        // Two tests in one process asking for different files under one name would get the same.
        EXPECT_EQ (known->second, recipe) << "the test file name " << name << " is used for two different files";
        return out;
    }

    // Noted before the encoder runs, so a failing command is not repeated by later calls for the
    // same name.
    recipes[name] = recipe;

    // Encoders pick their output format by extension, so the work file keeps it.
    auto work = file ("work-" + name);
    juce::StringArray resolved;

    for (auto& arg : command)
        resolved.add (arg.replace ("$in", input.getFullPathName()).replace ("$out", work.getFullPathName()));

    // The final name is given only after success, so a half-written file never appears under it.
    if (runEncoder (resolved) && work.existsAsFile())
        work.moveFileTo (out);

    return out;
}

// Measures one frequency with the Goertzel recurrence, without a full transform. A sine of
// amplitude A over whole periods gives about A * A / 4, so 0.5 yields 0.0625.
double tonePower (const float* samples, int numSamples, double frequency, double rate)
{
    auto coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        auto s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    auto power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // The cast keeps the square out of int, which 48000 * 48000 would overflow.
    return power / ((double) numSamples * numSamples);
}

juce::AudioBuffer<float> readAudio (juce::AudioFormatReader& reader, juce::int64 start, int numSamples)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, numSamples);
    audio.clear();
    reader.read (&audio, 0, numSamples, start, true, true);
    return audio;
}
namespace
{
    // The figure after a label in the part of ffmpeg's output that follows its last 'after'.
    double ffmpegFigure (const juce::File& file, const juce::String& filter, const juce::String& after, const juce::String& label)
    {
        juce::String output;
        const auto code = runProgram ({ "ffmpeg", "-nostats", "-hide_banner", "-nostdin", "-i", file.getFullPathName(), "-af", filter, "-f", "null", "-" }, &output);
        // The filters print their summary last, and the label may also occur in earlier progress
        // lines. From "I: -23.0 LUFS" this keeps "-23.0".
        auto value = output.fromLastOccurrenceOf (after, false, false).fromFirstOccurrenceOf (label, false, false).trim().upToFirstOccurrenceOf (" ", false, false).trim();

        if (code != 0 || value.isEmpty())
        {
            ADD_FAILURE() << "no " << label << " from ffmpeg " << filter << " for " << file.getFileName() << "\n"
                          << output;
            // Comparisons with NaN are false, so a caller's check against a limit fails too.
            return std::numeric_limits<double>::quiet_NaN();
        }

        return value.getDoubleValue();
    }
} // namespace

const std::vector<FormatRecipe>& everyFormat()
{
    // "$in" and "$out" are the placeholders that MaterialCache::encode replaces with real paths.
    static const std::vector<FormatRecipe> recipes {
        { "wav16.wav", 2, 44100.0, 16, {}, "WAV file" },
        { "wav24.wav", 2, 48000.0, 24, {}, "WAV file" },
        { "wavfloat.wav", 2, 44100.0, 32, {}, "WAV file" },
        { "rf64.wav", 2, 44100.0, 24, { "ffmpeg", "-v", "error", "-y", "-i", "$in", "-c:a", "pcm_s24le", "-rf64", "always", "$out" }, "WAV file" },
        { "aiff.aiff", 2, 44100.0, 16, { "sox", "$in", "$out" }, "AIFF file" },
        { "aifc.aifc", 2, 48000.0, 24, { "sox", "$in", "$out" }, "AIFF file" },
        { "flac.flac", 2, 96000.0, 24, { "flac", "-s", "-f", "-o", "$out", "$in" }, "FLAC file" },
        { "mono.flac", 1, 44100.0, 16, { "flac", "-s", "-f", "-o", "$out", "$in" }, "FLAC file" },
        { "vorbis.ogg", 2, 44100.0, 16, { "oggenc", "-Q", "-q", "5", "-o", "$out", "$in" }, "Ogg-Vorbis file" },
        { "opus.opus", 2, 48000.0, 16, { "opusenc", "--quiet", "--bitrate", "128", "$in", "$out" }, "Opus file" },
        { "mpeg1.mp3", 2, 44100.0, 16, { "lame", "--quiet", "-V", "2", "$in", "$out" }, "MP3 file" },
        { "mpeg2.mp3", 2, 22050.0, 16, { "lame", "--quiet", "-b", "64", "$in", "$out" }, "MP3 file" },
        { "mono.mp3", 1, 44100.0, 16, { "lame", "--quiet", "-V", "2", "$in", "$out" }, "MP3 file" },
    };

    return recipes;
}

// With dualMono a mono file is measured as if played by two speakers, which reads about 3 LU
// louder.
double ffmpegLoudness (const juce::File& file, bool dualMono)
{
    return ffmpegFigure (file, dualMono ? "ebur128=dualmono=true" : "ebur128", "Integrated loudness:", "I:");
}

double ffmpegPeak (const juce::File& file)
{
    return ffmpegFigure (file, "astats=measure_perchannel=none:measure_overall=Peak_level", "Overall", "Peak level dB:");
}
// Returns the child's exit code, of which only the low 8 bits survive, so work should return 0 to
// 255. A failed fork gives -1, a child killed for being stuck -2, and death by a signal 128 plus
// its number, so SIGKILL gives 137.
int runInChild (const std::function<int()>& work)
{
    const auto pid = fork();

    // _exit skips the exit handlers and static destructors, which in the child are copies of the
    // test program's own.
    if (pid == 0)
        _exit (work());

    if (pid < 0)
        return -1;

    // A child stuck on a lock some other thread held at the fork fails the test in a minute
    // instead of holding it until its time-out.
    int status = 0;

    // With WNOHANG, waitpid returns 0 while the child still runs, so this polls about once a
    // millisecond.
    for (int waited = 0; waitpid (pid, &status, WNOHANG) == 0; ++waited)
    {
        if (waited >= 60000)
        {
            kill (pid, SIGKILL);
            // The killed child must still be collected, or it stays behind as a zombie.
            waitpid (pid, &status, 0);
            return -2;
        }

        usleep (1000);
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

// Returns void because ASSERT_GT needs that; callers learn of a failed fork through
// HasFatalFailure.
void killChildAfter (int delayUs, const std::function<void()>& work)
{
    const auto pid = fork();

    if (pid == 0)
    {
        work();
        _exit (0);
    }

    ASSERT_GT (pid, 0);
    usleep ((useconds_t) delayUs);
    // If the work ended early, the child stays a zombie until waitpid, so its id cannot have
    // passed to another process.
    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}
} // namespace ovrintest
