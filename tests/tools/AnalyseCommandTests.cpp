/*
 * Runs the built ovrin-analyse program as a separate process and checks its JSON lines, exit codes
 * and terminal output. Most tests write or encode audio, pass the paths to analyse, and compare
 * the parsed objects with known lengths or with what ffprobe and ffmpeg report for the same file.
 * Objects and printed lines share their index, and results are expected in argument order, so
 * tests address them by position after asserting the count. Where the two output streams must be
 * told apart, runProgram captures both and runProgramStdOut captures standard output alone.
 */
#include "analysis/MusicalKey.h"
#include "support/TestMaterial.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <limits>

namespace
{
using namespace ovrintest;

// The path is joined from two literals at compile time, so the build must define OVRIN_BIN_DIR as
// a quoted string.
const juce::String analyseCommand = OVRIN_BIN_DIR "/ovrin-analyse";

MaterialCache& cache() { return MaterialCache::get(); }

juce::File mpeg2Mp3()
{
    // Resampling to 22.05 kHz makes this an MPEG-2 file, whose Layer III frames hold 576 samples
    // instead of the 1152 of MPEG-1. The length checks below count on that.
    return cache().encode ("mpeg2.mp3", cache().music (2, 44100.0, 2.0), { "lame", "--quiet", "--resample", "22.05", "-b", "64", "$in", "$out" });
}

// The result of one run: objects[i] is parsed from lines[i], and exitCode keeps -1 until the
// program has been run.
struct Run
{
    int exitCode = -1;
    juce::StringArray lines;
    std::vector<juce::var> objects;
};

// Captures standard output alone, so messages on the error stream cannot mix with the JSON. Empty
// lines go before parsing, which keeps lines and objects at the same index. A line that is not
// JSON still adds an entry, a void value, so it shows up in the count and in the checks on fields.
Run analyse (const juce::StringArray& arguments)
{
    juce::StringArray command { analyseCommand };
    command.addArray (arguments);

    Run run;
    juce::String output;
    run.exitCode = runProgramStdOut (command, &output);
    run.lines.addLines (output);
    run.lines.removeEmptyStrings();

    for (auto& line : run.lines)
        run.objects.push_back (juce::JSON::parse (line));

    return run;
}

// Lists the paths in the order printed, so one comparison with the arguments checks both order and
// completeness.
juce::StringArray paths (const Run& run)
{
    juce::StringArray result;

    for (auto& object : run.objects)
        result.add (object["path"].toString());

    return result;
}

juce::File writeWavFile (const juce::File& file, int frames)
{
    file.getParentDirectory().createDirectory();
    // Mono at 8000 Hz: 800 frames last a tenth of a second, which keeps files cheap where the
    // content does not matter.
    auto bytes = pcmWave (1, 8000, frames);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

TEST (AnalyseCommand, PrintsOneJsonObjectPerFileWithItsMeasurements)
{
    auto mp3 = mpeg2Mp3();
    auto packets = ffprobePacketCount (mp3);
    // A count of zero, as when ffprobe gives nothing, would make the expected lengths below
    // meaningless, so the test stops here.
    ASSERT_GT (packets, 0);

    TempFolder temp;
    auto wav = writeWavFile (temp.file ("tone.wav"), 12345);
    auto run = analyse ({ mp3.getFullPathName(), wav.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0);
    // The count is asserted because the lines below index the vector directly; the printed lines
    // help to explain a mismatch.
    ASSERT_EQ (run.objects.size(), 2u) << run.lines.joinIntoString ("\n");

    auto& m = run.objects[0];
    ASSERT_TRUE (m.isObject()) << run.lines[0];
    EXPECT_EQ (m["path"].toString(), mp3.getFullPathName());
    EXPECT_TRUE ((bool) m["readable"]);
    EXPECT_EQ (m["format"].toString(), "MP3 file");
    EXPECT_EQ ((double) m["sampleRate"], 22050.0);
    EXPECT_EQ ((int) m["channels"], 2);
    // Each packet is one frame of 576 samples, so ffprobe's count gives an expected length that
    // does not come from the program under test.
    EXPECT_EQ ((juce::int64) m["lengthSamples"], packets * 576);
    EXPECT_NEAR ((double) m["seconds"], (double) (packets * 576) / 22050.0, 1.0e-9);
    EXPECT_EQ ((juce::int64) m["quickLengthSamples"], packets * 576); // the encoder's Info tag counts the frames

    auto& w = run.objects[1];
    EXPECT_EQ (w["path"].toString(), wav.getFullPathName());
    EXPECT_EQ (w["format"].toString(), "WAV file");
    EXPECT_EQ ((double) w["sampleRate"], 8000.0);
    EXPECT_EQ ((int) w["channels"], 1);
    EXPECT_EQ ((juce::int64) w["lengthSamples"], 12345);
    EXPECT_EQ ((juce::int64) w["quickLengthSamples"], 12345);
    EXPECT_NEAR ((double) w["seconds"], 12345.0 / 8000.0, 1.0e-9);

    // Every line has every field, in the same order.
    const juce::StringArray fields { "path", "readable", "format", "sampleRate", "channels", "lengthSamples", "seconds", "quickLengthSamples", "title", "artist", "album", "cover", "lufs", "peak", "bpm", "key", "keyName", "keyCode", "mono", "outcome" };

    for (auto& object : run.objects)
    {
        // The pointer is null when the line was not a JSON object.
        auto* properties = object.getDynamicObject();
        ASSERT_NE (properties, nullptr);
        // With equal counts, the loop over the expected names also covers the printed ones, so an
        // extra field cannot go unnoticed. Properties keep the order in which they were parsed, so
        // comparing by index checks the order as well.
        ASSERT_EQ (properties->getProperties().size(), fields.size());

        for (int i = 0; i < fields.size(); ++i)
            EXPECT_EQ (properties->getProperties().getName (i).toString(), fields[i]);
    }
}

TEST (AnalyseCommand, TagsAndCoversAsThePlayerStoresThem)
{
    TempFolder temp;

    // Tagged by a real tagger, with a front cover of 600 × 400 embedded.
    juce::Image picture (juce::Image::RGB, 600, 400, true);
    juce::PNGImageFormat png;
    juce::MemoryOutputStream pictureBytes;
    ASSERT_TRUE (png.writeImageToStream (picture, pictureBytes));
    auto pictureFile = temp.file ("picture.png");
    ASSERT_TRUE (pictureFile.replaceWithData (pictureBytes.getData(), pictureBytes.getDataSize()));

    auto tagged = temp.file ("tagged.mp3");
    ASSERT_TRUE (mpeg2Mp3().copyFileTo (tagged));
    const char* script = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC
t = ID3()
t.add(TIT2(encoding=3, text="S\u00f6ng"))
t.add(TPE1(encoding=1, text="The Band"))
t.add(TALB(encoding=0, text="First"))
t.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=open(sys.argv[2], "rb").read()))
t.save(sys.argv[1])
)";
    ASSERT_EQ (runProgram ({ "/usr/bin/python3", "-c", script, tagged.getFullPathName(), pictureFile.getFullPathName() }), 0);

    // Untagged, named "Artist - Title", with a folder picture beside it.
    auto folder = temp.file ("album");
    // Writing this file also creates the album folder, which must exist before the picture is
    // copied into it.
    auto named = writeWavFile (folder.getChildFile ("Somebody - Something.wav"), 800);
    ASSERT_TRUE (pictureFile.copyFileTo (folder.getChildFile ("cover.png")));

    auto plain = writeWavFile (temp.file ("plain.wav"), 800);

    // Tags and covers must come out the same with the measuring pass left out and with it running
    // in two jobs.
    for (auto* measure : { "--no-measure", "--jobs=2" })
    {
        SCOPED_TRACE (measure);
        auto run = analyse ({ measure, tagged.getFullPathName(), named.getFullPathName(), plain.getFullPathName(), temp.file ("Gone - Missing.flac").getFullPathName() });
        ASSERT_EQ (run.objects.size(), 4u) << run.lines.joinIntoString ("\n");

        auto& t = run.objects[0];
        EXPECT_EQ (t["title"].toString(), juce::String::fromUTF8 ("S\xc3\xb6ng"));
        EXPECT_EQ (t["artist"].toString(), "The Band");
        EXPECT_EQ (t["album"].toString(), "First");
        ASSERT_TRUE (t["cover"].isArray()) << run.lines[0];
        // The cover field is an array of width and height after scaling: 600 × 400 is halved to
        // 300 × 200, which keeps the proportions.
        EXPECT_EQ ((int) t["cover"][0], 300);
        EXPECT_EQ ((int) t["cover"][1], 200);

        auto& n = run.objects[1];
        EXPECT_EQ (n["title"].toString(), "Something");
        EXPECT_EQ (n["artist"].toString(), "Somebody");
        EXPECT_EQ (n["album"].toString(), "");
        ASSERT_TRUE (n["cover"].isArray()) << run.lines[1];
        EXPECT_EQ ((int) n["cover"][0], 300);

        auto& p = run.objects[2];
        EXPECT_EQ (p["title"].toString(), "plain");
        // The file picture.png lies in the same folder, yet no cover is reported: an image is not
        // taken as the folder picture under just any name.
        EXPECT_TRUE (p["cover"].isVoid());

        // A missing file still gets its name, as a playlist entry would.
        auto& m = run.objects[3];
        EXPECT_FALSE ((bool) m["readable"]);
        EXPECT_EQ (m["title"].toString(), "Missing");
        EXPECT_EQ (m["artist"].toString(), "Gone");
        EXPECT_TRUE (m["cover"].isVoid());
    }
}

TEST (AnalyseCommand, UnreadableFilesGiveNulls)
{
    TempFolder temp;
    auto text = temp.file ("notes.txt");
    text.replaceWithText ("not audio");
    auto fake = temp.file ("fake.wav");
    fake.replaceWithText ("RIFF but not really");
    auto missing = temp.file ("missing.flac");

    auto run = analyse ({ text.getFullPathName(), fake.getFullPathName(), missing.getFullPathName() });
    // Files that cannot be read are reported in their objects and do not make the run fail.
    ASSERT_EQ (run.exitCode, 0);
    ASSERT_EQ (run.objects.size(), 3u) << run.lines.joinIntoString ("\n");
    EXPECT_EQ (paths (run), juce::StringArray (text.getFullPathName(), fake.getFullPathName(), missing.getFullPathName()));

    for (auto& object : run.objects)
    {
        EXPECT_FALSE ((bool) object["readable"]);

        for (auto* field : { "format", "sampleRate", "channels", "lengthSamples", "seconds", "quickLengthSamples" })
        {
            // Both checks are needed: reading an absent property also gives a void value, so
            // isVoid alone would pass if the field were not printed.
            EXPECT_TRUE (object.hasProperty (field)) << field;
            EXPECT_TRUE (object[field].isVoid()) << field << ": " << object[field].toString();
        }
    }
}

TEST (AnalyseCommand, WalksFoldersInNaturalOrder)
{
    TempFolder temp;
    auto root = temp.file ("music");

    // Made in an order unlike the expected one, so the file system's order is no help.
    for (auto* name : { "a/b/3.wav", "z.wav", "a/1.wav", "10.wav", "2.wav", "a/10.wav", "a/9.wav" })
        writeWavFile (root.getChildFile (name), 800);

    root.getChildFile ("notes.txt").replaceWithText ("not audio");
    root.getChildFile ("cover.jpg").replaceWithText ("not audio");
    // These two hold valid audio, so it must be the leading dot of the file or folder name that
    // keeps them out of the result.
    writeWavFile (root.getChildFile ("._2.wav"), 800);
    writeWavFile (root.getChildFile (".hidden/1.wav"), 800);

    juce::StringArray expected;

    // A folder's own files come before its subfolders, so z.wav precedes a/1.wav. Numbers in names
    // compare by value: 2 before 10, and 9 before 10.
    for (auto* name : { "2.wav", "10.wav", "z.wav", "a/1.wav", "a/9.wav", "a/10.wav", "a/b/3.wav" })
        expected.add (root.getChildFile (name).getFullPathName());

    auto run = analyse ({ root.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_EQ (paths (run), expected);

    for (auto& object : run.objects)
        EXPECT_TRUE ((bool) object["readable"]) << object["path"].toString();

    // A relative folder name works from the working directory.
    juce::String output;
    // The argument "sh" after the script becomes $0, so the folder is $1 and the program $2. If cd
    // fails, the && skips the program and the exit code shows it.
    auto code = runProgramStdOut ({ "sh", "-c", "cd \"$1\" && \"$2\" music", "sh", temp.get().getFullPathName(), analyseCommand }, &output);
    EXPECT_EQ (code, 0);
    juce::StringArray lines;
    lines.addLines (output);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), expected.size());
    // The argument was relative, but the printed path is expected to be the full one.
    EXPECT_EQ (juce::JSON::parse (lines[0])["path"].toString(), expected[0]);
}

TEST (AnalyseCommand, SaysWhatItSkippedForPathsThatAreNotUtf8)
{
    TempFolder temp;
    auto root = temp.file ("music");
    writeWavFile (root.getChildFile ("good.wav"), 800);
    // The byte E9 is é in Latin-1, but followed by a dot it is not valid UTF-8.
    const auto latin1 = root.getFullPathName().toStdString() + "/caf\xe9.wav";
    ASSERT_TRUE (root.getChildFile ("good.wav").copyFileTo (juce::File (juce::String (root.getFullPathName() + "/copy.wav"))));
    // The C function takes the raw bytes of the new name, which a juce::String could not hold
    // unchanged. Renaming a copy leaves good.wav in place as the one file that must still be
    // reported.
    ASSERT_EQ (::rename ((root.getFullPathName() + "/copy.wav").toRawUTF8(), latin1.c_str()), 0);

    // The shell makes the Latin-1 argument: the framework's strings would carry it as UTF-8.
    juce::String output;
    // The doubled backslash reaches the shell as \351, octal for the byte E9, and printf turns it
    // into that byte. The error stream goes to a file of its own, so standard output holds just
    // JSON.
    const auto code = runProgramStdOut ({ "sh", "-c", "\"$1\" --no-measure \"$2\" \"$2/$(printf 'caf\\351.wav')\" 2>\"$3\"", "sh", analyseCommand,
                                          root.getFullPathName(), temp.file ("errors.txt").getFullPathName() },
                                        &output);
    EXPECT_EQ (code, 0);
    juce::StringArray lines;
    lines.addLines (output.trim());
    ASSERT_EQ (lines.size(), 1) << output;
    EXPECT_EQ (juce::JSON::parse (lines[0])["path"].toString(), root.getChildFile ("good.wav").getFullPathName());
    // There is one such file, but it is met twice: once in the folder walk and once as an argument
    // of its own. Hence the count of 2.
    EXPECT_TRUE (temp.file ("errors.txt").loadFileAsString().contains ("skipped 2 files whose paths are not valid UTF-8"));
}

TEST (AnalyseCommand, KeepsTheArgumentOrderWithParallelJobs)
{
    TempFolder temp;
    juce::StringArray arguments;

    // Big and small files mixed, so that the jobs finish out of order.
    for (int i = 0; i < 16; ++i)
    {
        // Every third file, starting with the first, has 400000 frames, 50 seconds at 8000 Hz; the
        // others have little more than a hundred.
        auto frames = (i % 3 == 0) ? 400000 : 100 + i;
        auto file = writeWavFile (temp.file ("f" + juce::String (i) + ".wav"), frames);
        // Even numbers go to the front and odd ones, with index -1, to the end: f14, f12, down to
        // f0, then f1, f3, up to f15. This is neither the order of creation nor a sorted one, so
        // output in either of those would fail.
        arguments.insert (i % 2 == 0 ? 0 : -1, file.getFullPathName());
    }

    arguments.insert (5, mpeg2Mp3().getFullPathName());
    arguments.insert (9, temp.file ("missing.wav").getFullPathName());

    // Covers fewer jobs than files, a single job, and more jobs than the 18 arguments.
    for (auto* jobs : { "4", "1", "64" })
    {
        SCOPED_TRACE (jobs);
        juce::StringArray command { "--jobs", jobs };
        command.addArray (arguments);
        auto run = analyse (command);
        ASSERT_EQ (run.exitCode, 0);
        EXPECT_EQ (paths (run), arguments);
    }

    // Without --jobs, and with the other spellings.
    auto plain = analyse (arguments);
    EXPECT_EQ (paths (plain), arguments);

    juce::StringArray spelled { "-j", "3" };
    spelled.addArray (arguments);
    EXPECT_EQ (paths (analyse (spelled)), arguments);

    juce::StringArray joined { "--jobs=2" };
    joined.addArray (arguments);
    EXPECT_EQ (paths (analyse (joined)), arguments);
}

TEST (AnalyseCommand, HelpVersionAndUsageErrors)
{
    juce::String output;
    EXPECT_EQ (runProgramStdOut ({ analyseCommand, "--help" }, &output), 0);
    EXPECT_TRUE (output.contains ("Usage")) << output;

    EXPECT_EQ (runProgramStdOut ({ analyseCommand, "--version" }, &output), 0);
    // The version is written out here, so it has to change together with the program's.
    EXPECT_EQ (output.trim(), "ovrin-analyse 0.1.2");

    // In order: no arguments, an unknown option, a job count of zero, a count left out, a count
    // that is not a number, and an end-of-options mark with no file after it.
    const juce::StringArray errors[] = { {}, { "--bogus" }, { "--jobs", "0" }, { "--jobs" }, { "--jobs", "x", "a.wav" }, { "--" } };

    for (auto& arguments : errors)
    {
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());
        juce::StringArray command { analyseCommand };
        command.addArray (arguments);
        // The command runs twice, once with both streams captured and once with standard output
        // alone. Usage text in the first and nothing in the second places it on the error stream.
        juce::String both, stdOut;
        EXPECT_EQ (runProgram (command, &both), 2);
        EXPECT_TRUE (both.contains ("Usage")) << both;
        runProgramStdOut (command, &stdOut);
        EXPECT_TRUE (stdOut.isEmpty()) << "usage errors go to the error stream: " << stdOut;
    }

    // After "--" a name that looks like an option is a file.
    auto run = analyse ({ "--", "--help" });
    EXPECT_EQ (run.exitCode, 0);
    ASSERT_EQ (run.objects.size(), 1u);
    // No file of that name exists, so it is reported as unreadable, and the exit code is still 0.
    EXPECT_FALSE ((bool) run.objects[0]["readable"]);
}

TEST (AnalyseCommand, ShowsProgressOnlyOnATerminal)
{
    TempFolder temp;
    const auto first = writeWavFile (temp.file ("first.wav"), 800).getFullPathName();
    const auto second = writeWavFile (temp.file ("second.wav"), 900).getFullPathName();

    // Piped, the error stream stays empty: the two outputs together are the JSON lines alone.
    juce::String both, stdOut;
    // The comparison also needs two runs over the same files to print identical text.
    EXPECT_EQ (runProgram ({ analyseCommand, first, second }, &both), 0);
    EXPECT_EQ (runProgramStdOut ({ analyseCommand, first, second }, &stdOut), 0);
    EXPECT_EQ (both, stdOut);

    // On a terminal (a pseudo-terminal made by script), the bar counts the files and ends cleared.
    juce::String terminal;
    // The script program takes the command as one string for a shell, so the paths are quoted.
    // Standard output goes to /dev/null, which leaves the error stream as the one thing shown on
    // the pseudo-terminal.
    const auto line = analyseCommand.quoted ('\'') + " " + first.quoted ('\'') + " " + second.quoted ('\'') + " >/dev/null";
    // The options keep script quiet, make it return the command's own exit code, and name the
    // command; the final /dev/null discards its recording.
    ASSERT_EQ (runProgram ({ "script", "-qec", line, "/dev/null" }, &terminal), 0) << terminal;
    EXPECT_TRUE (terminal.contains ("] 2/2")) << terminal;
    // The carriage return goes back to the start of the line and the escape sequence erases from
    // there to its end, so no part of the bar is left behind.
    EXPECT_TRUE (terminal.endsWith ("\r\033[K")) << terminal;
    EXPECT_FALSE (terminal.contains ("{")) << terminal;
}

// The fields that are null when nothing was measured. The outcome is left out because an
// unreadable file still has one, "failed".
const char* const measurementFields[] = { "lufs", "peak", "bpm", "key", "keyName", "keyCode", "mono" };

TEST (AnalyseCommand, MeasuresEveryFormatAsThePlayerDoes)
{
    const auto& cases = everyFormat();
    juce::StringArray arguments { "--jobs", "4" };
    std::vector<juce::File> files;

    for (auto& c : cases)
    {
        // The source is generated at the case's own channel count, rate and bit depth. A case
        // without a command is tested as this source, with no encoder run.
        const auto source = cache().music (c.channels, c.rate, 12.0, c.bits);
        files.push_back (c.command.isEmpty() ? source : cache().encode (juce::String ("m-") + c.name, source, c.command));
        // Stopping at a missing file keeps files, cases and printed objects in step, since the
        // checks below use one index for the three.
        ASSERT_TRUE (files.back().existsAsFile()) << c.name;
        arguments.add (files.back().getFullPathName());
    }

    auto run = analyse (arguments);
    ASSERT_EQ (run.exitCode, 0);
    ASSERT_EQ (run.objects.size(), files.size()) << run.lines.joinIntoString ("\n");

    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& c = cases[i];
        auto& o = run.objects[i];
        SCOPED_TRACE (c.name);
        EXPECT_EQ (o["path"].toString(), files[i].getFullPathName());
        EXPECT_EQ (o["format"].toString(), c.format);
        EXPECT_EQ (o["outcome"].toString(), "complete");
        EXPECT_EQ ((bool) o["mono"], c.channels == 1);
        // A null would convert to false and pass the comparison above for a stereo file, so the
        // type is checked as well.
        EXPECT_TRUE (o["mono"].isBool());

        // A single channel plays on both sides and is measured so: the reference's dual mono.
        EXPECT_NEAR ((double) o["lufs"], ffmpegLoudness (files[i], c.channels == 1), 0.1);
        // Loudness and peak are compared with ffmpeg's own measurement of the same encoded file,
        // so changes made by a lossy encoder affect both sides alike.
        EXPECT_NEAR ((double) o["peak"], ffmpegPeak (files[i]), 0.01);

        // The music has a beat every half second; its key fields agree with one another.
        const auto bpm = (double) o["bpm"];
        // A beat every half second is 120 per minute. Zero is also accepted, as the value for no
        // tempo found.
        EXPECT_TRUE (bpm == 0.0 || (bpm >= 70.0 && bpm <= 180.0)) << bpm;
        const auto key = (int) o["key"];
        // A null would convert to 0, which is a valid key, so the type is checked before the value
        // is used.
        ASSERT_TRUE (o["key"].isInt()) << run.lines[(int) i];
        ASSERT_GE (key, -1);
        // The value -1 means no key, 0 to 11 are the major keys and 12 to 23 the minor ones.
        ASSERT_LE (key, 23);

        if (key < 0)
        {
            EXPECT_TRUE (o["keyName"].isVoid());
            EXPECT_TRUE (o["keyCode"].isVoid());
        }
        else
        {
            EXPECT_EQ (o["keyName"].toString(), ovrinplayer::keyName (key));
            // The wheel's code: an hour 1 to 12, "A" for the minor keys, "B" for the major ones.
            const auto code = o["keyCode"].toString();
            // Taking off the last letter leaves the hour, so "12B" gives "12". An empty hour would
            // pass containsOnly, but its value of 0 fails the range check.
            const auto hour = code.dropLastCharacters (1);
            EXPECT_TRUE (hour.containsOnly ("0123456789") && hour.getIntValue() >= 1 && hour.getIntValue() <= 12) << code;
            EXPECT_EQ (code.getLastCharacter(), key < 12 ? 'B' : 'A') << code;
        }
    }

    // One job at a time gives the very same numbers: each file is measured once, on its own.
    juce::StringArray serial { "--jobs", "1" };

    for (auto& f : files)
        serial.add (f.getFullPathName());

    auto again = analyse (serial);
    ASSERT_EQ (again.objects.size(), files.size());

    // Whole lines are compared, so a difference in the last printed digit counts too.
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ (again.lines[(int) i], run.lines[(int) i]);
}

TEST (AnalyseCommand, MeasurementFieldsAreNullWhereNothingWasMeasured)
{
    TempFolder temp;
    // At 8000 Hz this is 2.5 seconds of sound, short but long enough to be measured as complete.
    auto wav = writeWavFile (temp.file ("short.wav"), 20000);
    auto text = temp.file ("notes.wav");
    text.replaceWithText ("not audio");
    juce::AudioBuffer<float> silence (2, 44100);
    // A new buffer's samples are not set to zero, so it has to be cleared to hold real silence.
    silence.clear();
    auto quiet = writeWav (temp.file ("quiet.wav"), silence, 44100.0);

    // Without measuring, nothing of the pass is printed, its outcome included.
    auto plain = analyse ({ "--no-measure", wav.getFullPathName() });
    ASSERT_EQ (plain.objects.size(), 1u);

    for (auto* field : measurementFields)
        EXPECT_TRUE (plain.objects[0][field].isVoid()) << field;

    // Reading an absent field also gives a void value, so its presence is checked separately.
    EXPECT_TRUE (plain.objects[0].hasProperty ("outcome"));
    EXPECT_TRUE (plain.objects[0]["outcome"].isVoid());

    auto run = analyse ({ text.getFullPathName(), temp.file ("missing.mp3").getFullPathName(), quiet.getFullPathName(), wav.getFullPathName() });
    ASSERT_EQ (run.objects.size(), 4u) << run.lines.joinIntoString ("\n");

    // An unreadable file failed: no values.
    for (size_t i = 0; i < 2; ++i)
    {
        auto& o = run.objects[i];
        EXPECT_EQ (o["outcome"].toString(), "failed");

        for (auto* field : measurementFields)
        {
            EXPECT_TRUE (o.hasProperty (field)) << field;
            EXPECT_TRUE (o[field].isVoid()) << field << ": " << o[field].toString();
        }
    }

    // Silence is measured and has the player's values for none.
    auto& q = run.objects[2];
    EXPECT_EQ (q["outcome"].toString(), "complete");
    // Silence gets the floor value of -100 instead of null, which tells a measured silent file
    // from one that was not measured.
    EXPECT_EQ ((double) q["lufs"], -100.0);
    EXPECT_EQ ((double) q["peak"], -100.0);
    EXPECT_EQ ((double) q["bpm"], 0.0);
    EXPECT_EQ ((int) q["key"], -1);
    EXPECT_TRUE (q["keyName"].isVoid());
    EXPECT_TRUE (q["keyCode"].isVoid());
    EXPECT_FALSE ((bool) q["mono"]);

    auto& w = run.objects[3];
    EXPECT_EQ (w["outcome"].toString(), "complete");
    EXPECT_TRUE ((bool) w["mono"]);
    // A peak above the floor shows that the file's sound was really read, since silence would give
    // exactly -100.
    EXPECT_GT ((double) w["peak"], -100.0);
}
} // namespace
