// Tag reading speed without pictures over 1000 tagged MP3 and 1000 tagged FLAC files, written
// by a real tagger, beside the TagLib library reading the same files. Prints figures only.

#include "BenchSupport.h"
#include "tags/TagReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>

#if OVRIN_BENCH_TAGLIB
    #include <taglib/fileref.h>
    #include <taglib/tag.h>
#endif

using namespace ovrinplayer;

namespace
{
// This many files are made for MP3 and again for FLAC, so the tagging script receives 2000 paths.
constexpr int filesPerFormat = 1000;
constexpr int rounds = 5;

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // The output is drained before the exit code is asked for. A child that writes more than the
    // pipe holds would otherwise block and not finish.
    auto output = process.readAllProcessOutput();

    if (process.getExitCode() != 0)
    {
        std::cerr << command.joinIntoString (" ") << " failed:\n"
                  << output << std::endl;
        return false;
    }

    return true;
}

/** Half a second of quiet noise, as a WAV file to encode. */
juce::File writeSource (const juce::File& folder)
{
    auto file = folder.getChildFile ("source.wav");
    // 22050 frames at 44.1 kHz make the half second. The samples lie within 0.1 of zero, and the
    // fixed seed repeats the same noise in each run.
    juce::AudioBuffer<float> audio (2, 22050);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (random.nextFloat() - 0.5f) * 0.2f);

    ovrinbench::writeWav (file, audio, 44100.0);
    return file;
}

// Tags every file as a music library's would be: the usual text fields, a track number,
// replay gain and a small embedded cover, which reading without a picture passes over.
const char* const tagScript = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TDRC, TCON, TXXX, APIC
from mutagen.flac import FLAC, Picture
cover = bytes(range(256)) * 32
for i, path in enumerate(sys.argv[1:]):
    title, artist, album = "Song %d \u00e9" % i, "Artist %d" % (i % 37), "Album %d" % (i % 91)
    if path.endswith(".mp3"):
        t = ID3()
        t.add(TIT2(encoding=3, text=title))
        t.add(TPE1(encoding=3, text=artist))
        t.add(TALB(encoding=3, text=album))
        t.add(TRCK(encoding=3, text=str(i % 12 + 1)))
        t.add(TDRC(encoding=3, text="2024"))
        t.add(TCON(encoding=3, text="Rock"))
        t.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-6.5 dB"))
        t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=cover))
        t.save(path, v2_version=3, v1=2)
    else:
        f = FLAC(path)
        f["TITLE"], f["ARTIST"], f["ALBUM"] = title, artist, album
        f["TRACKNUMBER"], f["DATE"], f["GENRE"] = str(i % 12 + 1), "2024", "Rock"
        f["REPLAYGAIN_TRACK_GAIN"] = "-6.5 dB"
        p = Picture()
        p.type, p.mime, p.data = 3, "image/jpeg", cover
        f.add_picture(p)
        f.save()
)";

// The two fields come from different rounds: the speed is that of the fastest, the character count
// that of the last. The files do not change between rounds, so a reader gives the same count each
// time.
struct Figures
{
    double filesPerSecond = 0.0;
    juce::int64 characters = 0; // read back, so that no reader can skip its work
};

Figures measure (const juce::Array<juce::File>& files, const std::function<juce::int64 (const juce::File&)>& read)
{
    Figures best;

    for (int round = 0; round < rounds; ++round)
    {
        // Reset for each round, so the total covers one pass over the files and can be compared
        // between readers whatever the number of rounds.
        juce::int64 characters = 0;
        auto start = std::chrono::steady_clock::now();

        for (auto& file : files)
            characters += read (file);

        auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // The highest rate is kept, which leaves out rounds slowed by a cold file cache or other
        // work. 1000 files in 0.05 s give 20000 files per second.
        best.filesPerSecond = juce::jmax (best.filesPerSecond, files.size() / seconds);
        best.characters = characters;
    }

    return best;
}

// The sum of the lengths proves that the fields were read. For the path with index 5 the script
// writes "Song 5 é", "Artist 5" and "Album 5", which count 8 + 8 + 7 = 23.
juce::int64 readOurs (const juce::File& file)
{
    auto info = readTags (file, false, nullptr);
    return info.title.length() + info.artist.length() + info.album.length();
}

#if OVRIN_BENCH_TAGLIB
juce::int64 readTagLib (const juce::File& file)
{
    // The second argument turns off the reading of audio properties, so that TagLib is timed on
    // the tags.
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), false);

    // A file that cannot be read counts 0 characters, which shows up in main as a difference
    // between the two totals.
    if (ref.isNull() || ref.tag() == nullptr)
        return 0;

    auto* tag = ref.tag();
    // toCString points into a temporary string that lasts until the end of this statement, and
    // fromUTF8 copies from it by then. Going through juce::String also counts characters as
    // readOurs does: "é" is one, not two bytes.
    auto title = juce::String::fromUTF8 (tag->title().toCString (true));
    auto artist = juce::String::fromUTF8 (tag->artist().toCString (true));
    auto album = juce::String::fromUTF8 (tag->album().toCString (true));
    return title.length() + artist.length() + album.length();
}
#endif
} // namespace

int main()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ovrin-bench-tags-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();

    auto source = writeSource (folder);
    auto mp3 = folder.getChildFile ("base.mp3");
    auto flac = folder.getChildFile ("base.flac");

    // One file per format is encoded and then copied, so the audio is the same throughout and just
    // the tags differ. FLAC encoding is not tried if lame fails.
    if (! run ({ "lame", "--quiet", "-b", "128", source.getFullPathName(), mp3.getFullPathName() })
        || ! run ({ "flac", "-s", "-f", "-o", flac.getFullPathName(), source.getFullPathName() }))
    {
        folder.deleteRecursively();
        return 1;
    }

    juce::Array<juce::File> mp3Files, flacFiles;
    // With -c the script's own argument list starts at index 1 with the first path, so the paths
    // are simply appended. One Python process tags the whole set.
    juce::StringArray tagCommand { "/usr/bin/python3", "-c", tagScript };

    for (int i = 0; i < filesPerFormat; ++i)
    {
        auto m = folder.getChildFile ("track" + juce::String (i) + ".mp3");
        auto f = folder.getChildFile ("track" + juce::String (i) + ".flac");
        mp3.copyFileTo (m);
        flac.copyFileTo (f);
        mp3Files.add (m);
        flacFiles.add (f);
        tagCommand.add (m.getFullPathName());
        // The paths alternate, so the script numbers the MP3 files 0, 2, 4 and the FLAC files 1,
        // 3, 5. Their texts differ, and character totals compare between readers of one format,
        // not between formats.
        tagCommand.add (f.getFullPathName());
    }

    if (! run (tagCommand))
    {
        folder.deleteRecursively();
        return 1;
    }

    std::printf ("Tags without pictures, %d files per format, best of %d rounds (files per second)\n", filesPerFormat, rounds);

    // Pointers avoid copying the arrays and let the address tell below which format is being
    // measured.
    for (auto* set : { &mp3Files, &flacFiles })
    {
        auto name = set == &mp3Files ? "MP3 (ID3v2.3 + ID3v1)" : "FLAC (Vorbis comment)";
        auto ours = measure (*set, readOurs);
        std::printf ("  %-22s readTags %10.0f", name, ours.filesPerSecond);

#if OVRIN_BENCH_TAGLIB
        auto theirs = measure (*set, readTagLib);
        std::printf ("   TagLib %10.0f   ratio %.2f", theirs.filesPerSecond, ours.filesPerSecond / theirs.filesPerSecond);

        // Equal totals mean that both readers got the same amount of text. A difference is printed
        // because the speed ratio would then compare unequal work.
        if (ours.characters != theirs.characters)
            std::printf ("   (read %lld characters, TagLib %lld)", (long long) ours.characters, (long long) theirs.characters);
#else
        std::printf ("   TagLib not found");
#endif
        std::printf ("\n");
    }

    folder.deleteRecursively();
    return 0;
}
