#include "support/TestMaterial.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrintest;

// The project folder, three levels up from this file.
const juce::File projectFolder = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory();

// What the script would start, run from a folder with OVRIN_RUN_DRY=1: the folder the program
// starts in, the program, and its arguments, one a line.
juce::StringArray dryRun (const juce::File& folder, const juce::String& script, const juce::StringArray& arguments)
{
    juce::StringArray command { "/bin/sh", "-c", "cd \"$1\" && shift && export OVRIN_RUN_DRY=1 && exec \"$@\"", "sh", folder.getFullPathName(), script };
    command.addArray (arguments);

    juce::String output;
    EXPECT_EQ (runProgramStdOut (command, &output), 0);
    return juce::StringArray::fromLines (output.trimEnd());
}
} // namespace

TEST (RunScript, StartsThePlayerInTheCallersFolderWithTheArgumentsAsTyped)
{
    TempFolder temp;
    const auto here = temp.file ("elsewhere");
    ASSERT_TRUE (here.getChildFile ("music").createDirectory());
    ASSERT_TRUE (here.getChildFile ("music/song.flac").create());
    ASSERT_TRUE (here.getChildFile ("my music").createDirectory());

    const auto script = projectFolder.getChildFile ("run.sh");
    ASSERT_TRUE (script.existsAsFile());
    const juce::StringArray arguments { "music/song.flac", "my music", "--snapshot", "shots/x.png", "--finish=3", "missing.mp3" };

    // By a relative and by an absolute path to the script.
    for (const auto& invoked : { script.getRelativePathFrom (here), script.getFullPathName() })
    {
        SCOPED_TRACE (invoked);
        const auto lines = dryRun (here, invoked, arguments);
        ASSERT_EQ (lines.size(), arguments.size() + 2) << lines.joinIntoString ("\n");

        EXPECT_EQ (lines[0], here.getFullPathName());
        EXPECT_EQ (lines[1], projectFolder.getChildFile ("build/bin/ovrin-music-player").getFullPathName());

        for (int i = 0; i < arguments.size(); ++i)
            EXPECT_EQ (lines[i + 2], arguments[i]);

        // So the relative paths name the caller's files.
        EXPECT_TRUE (juce::File (lines[0]).getChildFile (lines[2]).existsAsFile());
        EXPECT_TRUE (juce::File (lines[0]).getChildFile (lines[3]).isDirectory());
    }
}
