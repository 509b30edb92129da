#include "player/PlaylistFile.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ovrintest;
using namespace ovrinplayer;

namespace
{
juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;

    for (const auto& f : files)
        paths.add (f.getFullPathName());

    return paths;
}

/** A long playlist whose every line differs from the other list's, in varied scripts. */
juce::StringArray bigList (const juce::String& tag, int count)
{
    juce::StringArray paths;

    for (int i = 0; i < count; ++i)
        paths.add ("/music/" + tag + "/Disc " + juce::String (i / 20) + "/" + juce::String (i) + juce::String (juce::CharPointer_UTF8 (" – Ünïcødé ♪ 曲")) + ".flac");

    return paths;
}
} // namespace

TEST (PlaylistFile, ReadsOnlyAbsoluteLinesWhateverTheLineEnds)
{
    TempFolder temp;
    const auto file = temp.file ("playlist.txt");

    const struct
    {
        const char* name;
        std::string bytes;
        const char* expected; // the paths read, joined by '|'
    } cases[] = {
        { "line feeds", "/a/1.flac\n/a/2.flac", "/a/1.flac|/a/2.flac" },
        { "CR LF and blank lines", "/a/1.flac\r\n\r\n  \r\n/a/2.flac\r\n", "/a/1.flac|/a/2.flac" },
        { "bare CR", "/a/1.flac\r/a/2.flac\r", "/a/1.flac|/a/2.flac" },
        { "trailing line feeds", "/a/1.flac\n\n\n", "/a/1.flac" },
        { "relative and leading-space lines dropped", "music/1.flac\n /a/2.flac\n\t/a/3.flac\n/a/4.flac", "/a/4.flac" },
        { "Windows-looking lines dropped", "C:\\Music\\1.flac\n\\\\server\\2.flac\n/a/3.flac", "/a/3.flac" },
        { "UTF-8 byte-order mark", "\xEF\xBB\xBF/a/\xC3\xA9t\xC3\xA9.flac\n/a/2.flac", "/a/\xC3\xA9t\xC3\xA9.flac|/a/2.flac" },
        { "a trailing space is part of the name", "/a/1.flac \n/a/2.flac", "/a/1.flac |/a/2.flac" },
        { "only whitespace", " \n\t\r\n", "" },
        { "lines that are not UTF-8 dropped", "/a/caf\xe9.flac\n/a/2.flac\n/a/\xc0\xaf.flac", "/a/2.flac" },
        { "empty", "", "" },
        { "dot segments resolved, a \"..\" at the root staying there", "/../a/1.flac\n/a/./b/../2.flac\n/../../~x/3.flac\n//a//4.flac/", "/a/1.flac|/a/2.flac|/~x/3.flac|/a/4.flac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (pathsOf (PlaylistFile::read (file)).joinIntoString ("|"), juce::String (juce::CharPointer_UTF8 (c.expected)));
    }

    // UTF-16 with a byte-order mark, as an editor may save it, in either byte order. A line with
    // a lone surrogate names no file, like one that is not UTF-8, and is passed over.
    const juce::String accented (juce::CharPointer_UTF8 ("/a/\xC3\xA9.flac")), note (juce::CharPointer_UTF8 ("/\xF0\x9F\x8E\xB5"));
    const struct
    {
        std::vector<juce::uint16> units;
        juce::String expected;
    } utf16Cases[] = {
        { { '/', 'a', '/', '1', '\r', '\n', '/', 'a', '/', 0xe9, '.', 'f', 'l', 'a', 'c', '\n', '/', 0xd83c, 0xdfb5 }, "/a/1|" + accented + "|" + note },
        { { '/', 'x', 0xd83c, '\n', '/', 'y', 0xdfb5, 'y', '\n', '/', 'z' }, "/z" },
        { { '/', 'z', '\n', '/', 'x', 0xd83c }, "/z" }, // the pair cut off by the end of the file
    };

    for (auto bigEndian : { false, true })
    {
        for (const auto& c : utf16Cases)
        {
            SCOPED_TRACE (c.expected + (bigEndian ? " big-endian" : " little-endian"));
            Bytes bytes;
            const auto put = [&] (juce::uint16 unit) {
                bytes.insert (bytes.end(), { (juce::uint8) (bigEndian ? unit >> 8 : unit), (juce::uint8) (bigEndian ? unit : unit >> 8) });
            };

            put (0xfeff);

            for (auto unit : c.units)
                put (unit);

            ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
            const auto read = PlaylistFile::read (file);
            EXPECT_EQ (pathsOf (read).joinIntoString ("|"), c.expected);

            // What was read is written and read back the same.
            ASSERT_TRUE (PlaylistFile::write (file, pathsOf (read)));
            EXPECT_EQ (PlaylistFile::read (file), read);
        }
    }

    EXPECT_TRUE (PlaylistFile::read (temp.file ("missing.txt")).isEmpty());
    EXPECT_TRUE (PlaylistFile::read (temp.get()).isEmpty()); // a folder in the file's place
}

TEST (PlaylistFile, WritesOnePathPerLineAndReadsItBack)
{
    TempFolder temp;
    const auto file = temp.file ("playlist.txt");
    const juce::StringArray paths { juce::String ("/music/b/10.flac"), juce::String (juce::CharPointer_UTF8 ("/music/é/曲 1.mp3")), juce::String ("/music/with  two spaces .wav") };

    ASSERT_TRUE (PlaylistFile::write (file, paths));
    const auto bytes = readBytes (file);
    const std::string text (bytes.begin(), bytes.end());
    EXPECT_EQ (text, std::string ("/music/b/10.flac\n/music/é/曲 1.mp3\n/music/with  two spaces .wav"));
    EXPECT_EQ (pathsOf (PlaylistFile::read (file)), paths);
    EXPECT_FALSE (PlaylistFile::temporaryFileFor (file).exists());

    // An empty playlist is a zero-byte file, not a missing one.
    ASSERT_TRUE (PlaylistFile::write (file, {}));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);
}

TEST (PlaylistFile, LeftoversOfAKilledWriteDoNotReachTheNextFile)
{
    TempFolder temp;
    const auto file = temp.file ("playlist.txt");
    const auto tmp = PlaylistFile::temporaryFileFor (file);
    EXPECT_EQ (tmp.getFileName(), "playlist.txt.tmp");

    ASSERT_TRUE (tmp.replaceWithText ("/left/over/by/a/killed/save.flac\n/and/more.flac"));
    ASSERT_TRUE (PlaylistFile::write (file, { "/a/1.flac" }));
    EXPECT_EQ (file.loadFileAsString(), "/a/1.flac");
    EXPECT_FALSE (tmp.exists());
}

TEST (PlaylistFile, FailedWritesKeepTheOldFile)
{
    TempFolder temp;
    const auto file = temp.file ("playlist.txt");
    const auto oldPaths = bigList ("old", 50);
    ASSERT_TRUE (PlaylistFile::write (file, oldPaths));
    const auto oldBytes = readBytes (file);

    const auto newPaths = bigList ("new", 2000);
    const auto newSize = (juce::int64) newPaths.joinIntoString ("\n").getNumBytesAsUTF8();

    // A full disk: the child's write limit cuts the temporary file at that size.
    for (const auto limit : { (juce::int64) 0, (juce::int64) 1, (juce::int64) 4096, newSize / 2, newSize - 1 })
    {
        SCOPED_TRACE (limit);
        const auto code = runInChild ([&] {
            std::signal (SIGXFSZ, SIG_IGN);
            const rlimit l { (rlim_t) limit, (rlim_t) limit };
            setrlimit (RLIMIT_FSIZE, &l);
            return PlaylistFile::write (file, newPaths) ? 1 : 0;
        });
        EXPECT_EQ (code, 0);
        EXPECT_EQ (readBytes (file), oldBytes);
        EXPECT_FALSE (PlaylistFile::temporaryFileFor (file).exists());
    }

    // The temporary file's place is taken by a folder that cannot be removed.
    const auto blocker = PlaylistFile::temporaryFileFor (file);
    ASSERT_TRUE (blocker.getChildFile ("inside").create());
    EXPECT_FALSE (PlaylistFile::write (file, newPaths));
    EXPECT_EQ (readBytes (file), oldBytes);
    ASSERT_TRUE (blocker.deleteRecursively());

    // A folder that cannot exist, as it would lie under a regular file.
    const auto underFile = file.getChildFile ("playlist.txt");
    EXPECT_FALSE (PlaylistFile::write (underFile, newPaths));
    EXPECT_EQ (readBytes (file), oldBytes);

    // With the fault gone the same write goes through.
    ASSERT_TRUE (PlaylistFile::write (file, newPaths));
    EXPECT_EQ (pathsOf (PlaylistFile::read (file)), newPaths);
}

TEST (PlaylistFile, AKilledSaveLeavesTheOldOrTheNewListWhole)
{
    TempFolder temp;
    const auto file = temp.file ("playlist.txt");
    const auto listA = bigList ("A", 20000);
    const auto listB = bigList ("B", 20001);

    ASSERT_TRUE (PlaylistFile::write (file, listA));

    // How long one save takes here, so that the kills land inside the first few saves.
    const auto start = juce::Time::getHighResolutionTicks();
    ASSERT_TRUE (PlaylistFile::write (file, listA));
    const auto saveUs = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1.0e6;

    std::mt19937 random (20261221);
    std::uniform_int_distribution<int> delayUs (0, (int) (4 * saveUs) + 5000);
    int seenA = 0, seenB = 0;

    for (int round = 0; round < 80; ++round)
    {
        killChildAfter (delayUs (random), [&] {
            for (int i = 0;; ++i)
                PlaylistFile::write (file, i % 2 == 0 ? listB : listA);
        });
        ASSERT_FALSE (HasFatalFailure());

        const auto paths = pathsOf (PlaylistFile::read (file));
        const bool isA = paths == listA, isB = paths == listB;
        ASSERT_TRUE (isA || isB) << "round " << round << ": " << paths.size() << " lines";
        seenA += (int) isA;
        seenB += (int) isB;
    }

    // Both lists were seen, so the kills did land while saves replaced the file.
    EXPECT_GT (seenA, 0);
    EXPECT_GT (seenB, 0);
}
