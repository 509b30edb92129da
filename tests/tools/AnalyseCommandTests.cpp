#include "support/TestMaterial.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
using namespace ovrintest;

const juce::String analyseCommand = OVRIN_BIN_DIR "/ovrin-analyse";

MaterialCache& cache() { return MaterialCache::get(); }

juce::File mpeg2Mp3()
{
    return cache().encode ("mpeg2.mp3", cache().music (2, 44100.0, 2.0), { "lame", "--quiet", "--resample", "22.05", "-b", "64", "$in", "$out" });
}

struct Run
{
    int exitCode = -1;
    juce::StringArray lines;
    std::vector<juce::var> objects;
};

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
    auto bytes = pcmWave (1, 8000, frames);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

TEST (AnalyseCommand, PrintsOneJsonObjectPerFileWithItsMeasurements)
{
    auto mp3 = mpeg2Mp3();
    auto packets = ffprobePacketCount (mp3);
    ASSERT_GT (packets, 0);

    auto stream = mp3.createInputStream();
    ASSERT_NE (stream, nullptr);
    juce::MP3AudioFormat mp3Format;
    std::unique_ptr<juce::AudioFormatReader> decoder (mp3Format.createReaderFor (stream.release(), true));
    ASSERT_NE (decoder, nullptr);

    TempFolder temp;
    auto wav = writeWavFile (temp.file ("tone.wav"), 12345);
    auto run = analyse ({ mp3.getFullPathName(), wav.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0);
    ASSERT_EQ (run.objects.size(), 2u) << run.lines.joinIntoString ("\n");

    auto& m = run.objects[0];
    ASSERT_TRUE (m.isObject()) << run.lines[0];
    EXPECT_EQ (m["path"].toString(), mp3.getFullPathName());
    EXPECT_TRUE ((bool) m["readable"]);
    EXPECT_EQ (m["format"].toString(), "MP3 file");
    EXPECT_EQ ((double) m["sampleRate"], 22050.0);
    EXPECT_EQ ((int) m["channels"], 2);
    EXPECT_EQ ((juce::int64) m["lengthSamples"], packets * 576);
    EXPECT_NEAR ((double) m["seconds"], (double) (packets * 576) / 22050.0, 1.0e-9);
    EXPECT_EQ ((juce::int64) m["quickLengthSamples"], decoder->lengthInSamples / 2);

    auto& w = run.objects[1];
    EXPECT_EQ (w["path"].toString(), wav.getFullPathName());
    EXPECT_EQ (w["format"].toString(), "WAV file");
    EXPECT_EQ ((double) w["sampleRate"], 8000.0);
    EXPECT_EQ ((int) w["channels"], 1);
    EXPECT_EQ ((juce::int64) w["lengthSamples"], 12345);
    EXPECT_EQ ((juce::int64) w["quickLengthSamples"], 12345);
    EXPECT_NEAR ((double) w["seconds"], 12345.0 / 8000.0, 1.0e-9);

    // Every line has every field, in the same order.
    const juce::StringArray fields { "path", "readable", "format", "sampleRate", "channels", "lengthSamples", "seconds", "quickLengthSamples", "title", "artist", "album", "cover" };

    for (auto& object : run.objects)
    {
        auto* properties = object.getDynamicObject();
        ASSERT_NE (properties, nullptr);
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
    auto named = writeWavFile (folder.getChildFile ("Somebody - Something.wav"), 800);
    ASSERT_TRUE (pictureFile.copyFileTo (folder.getChildFile ("cover.png")));

    auto plain = writeWavFile (temp.file ("plain.wav"), 800);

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
    ASSERT_EQ (run.exitCode, 0);
    ASSERT_EQ (run.objects.size(), 3u) << run.lines.joinIntoString ("\n");
    EXPECT_EQ (paths (run), juce::StringArray (text.getFullPathName(), fake.getFullPathName(), missing.getFullPathName()));

    for (auto& object : run.objects)
    {
        EXPECT_FALSE ((bool) object["readable"]);

        for (auto* field : { "format", "sampleRate", "channels", "lengthSamples", "seconds", "quickLengthSamples" })
        {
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
    writeWavFile (root.getChildFile ("._2.wav"), 800);
    writeWavFile (root.getChildFile (".hidden/1.wav"), 800);

    juce::StringArray expected;

    for (auto* name : { "2.wav", "10.wav", "z.wav", "a/1.wav", "a/9.wav", "a/10.wav", "a/b/3.wav" })
        expected.add (root.getChildFile (name).getFullPathName());

    auto run = analyse ({ root.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_EQ (paths (run), expected);

    for (auto& object : run.objects)
        EXPECT_TRUE ((bool) object["readable"]) << object["path"].toString();

    // A relative folder name works from the working directory.
    juce::String output;
    auto code = runProgramStdOut ({ "sh", "-c", "cd \"$1\" && \"$2\" music", "sh", temp.get().getFullPathName(), analyseCommand }, &output);
    EXPECT_EQ (code, 0);
    juce::StringArray lines;
    lines.addLines (output);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), expected.size());
    EXPECT_EQ (juce::JSON::parse (lines[0])["path"].toString(), expected[0]);
}

TEST (AnalyseCommand, KeepsTheArgumentOrderWithParallelJobs)
{
    TempFolder temp;
    juce::StringArray arguments;

    // Big and small files mixed, so that the jobs finish out of order.
    for (int i = 0; i < 16; ++i)
    {
        auto frames = (i % 3 == 0) ? 400000 : 100 + i;
        auto file = writeWavFile (temp.file ("f" + juce::String (i) + ".wav"), frames);
        arguments.insert (i % 2 == 0 ? 0 : -1, file.getFullPathName());
    }

    arguments.insert (5, mpeg2Mp3().getFullPathName());
    arguments.insert (9, temp.file ("missing.wav").getFullPathName());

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
    EXPECT_EQ (output.trim(), "ovrin-analyse 0.1.2");

    const juce::StringArray errors[] = { {}, { "--bogus" }, { "--jobs", "0" }, { "--jobs" }, { "--jobs", "x", "a.wav" }, { "--" } };

    for (auto& arguments : errors)
    {
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());
        juce::StringArray command { analyseCommand };
        command.addArray (arguments);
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
    EXPECT_FALSE ((bool) run.objects[0]["readable"]);
}
} // namespace
