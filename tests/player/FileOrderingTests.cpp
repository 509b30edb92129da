/*
 * Checks which names count as audio, how paths sort and what a recursive folder walk returns. The
 * first two tests only build paths under "/music" and touch nothing on disk, while the last writes
 * a real tree into a temporary folder. Both ordering tests join the relative paths into one
 * string, so a single comparison covers which files came back and in what order.
 */
#include "player/FileOrdering.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ovrintest;
using namespace ovrinplayer;

TEST (FileOrdering, AcceptsAudioExtensions)
{
    // Case is ignored and only the last extension counts, so "x.mp3.bak" fails. A "._" prefix
    // rejects a name whatever its extension, while "..mp3" passes because a leading dot alone does
    // not.
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {
        { "Song.MP3", true },
        { "b.Flac", true },
        { "c.wave", true },
        { "d.opus", true },
        { "e.aifc", true },
        { "f.oga", true },
        { "g.bwf", true },
        { "cover.jpg", false },
        { "noextension", false },
        { "._Song.mp3", false },
        { "x.mp3.bak", false },
        { "..mp3", true },
        { "song.", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (isAcceptedAudioFile (juce::File ("/music").getChildFile (c.name)), c.accepted) << c.name;
}

TEST (FileOrdering, NaturalPathOrder)
{
    juce::File root ("/music");
    // A folder's own files come before its subfolders, so a/z.flac precedes a/sub/1.flac. Digits
    // compare as numbers and case is ignored, so b2 comes before B10.
    juce::Array<juce::File> files { root.getChildFile ("b/10.flac"),
                                    root.getChildFile ("b/2.flac"),
                                    root.getChildFile ("a/sub/1.flac"),
                                    root.getChildFile ("a/z.flac"),
                                    root.getChildFile ("B10/1.flac"),
                                    root.getChildFile ("b2/1.flac") };
    std::sort (files.begin(), files.end(), filePathLess);

    juce::StringArray names;

    for (auto& f : files)
        names.add (f.getRelativePathFrom (root));

    EXPECT_EQ (names.joinIntoString (" "), "a/z.flac a/sub/1.flac b/2.flac b/10.flac b2/1.flac B10/1.flac");
}

TEST (FileOrdering, WalksFoldersLikeTheScan)
{
    TempFolder temp;
    auto root = temp.file ("music");

    for (auto* name : { "10.mp3", "2.mp3", "cover.jpg", "._2.mp3", ".hidden.mp3", "sub/1.flac", "__MACOSX/b.mp3", "__MACOSX/._a.mp3", ".secret/x.mp3", "sub/deeper/0.wav" })
        temp.write (juce::String ("music/") + name, { 1, 2, 3 });

    // A link back up must not make the walk go round for ever.
    ASSERT_EQ (symlink (root.getFullPathName().toRawUTF8(), root.getChildFile ("sub/loop").getFullPathName().toRawUTF8()), 0);

    juce::StringArray names;

    for (auto& f : findAudioFiles (root))
        names.add (f.getRelativePathFrom (root));

    EXPECT_EQ (names.joinIntoString (" "), "2.mp3 10.mp3 sub/1.flac sub/deeper/0.wav");

    // The callback asks whether to stop. Answering true from the start gives an empty list,
    // although the tree holds audio.
    EXPECT_TRUE (findAudioFiles (root, [] { return true; })
                     .isEmpty());
    EXPECT_TRUE (findAudioFiles (temp.file ("missing")).isEmpty());
}
