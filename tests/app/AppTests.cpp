#include "support/TestMaterial.h"

#include <gtest/gtest.h>

namespace
{
using namespace ovrintest;

const juce::String appCommand = OVRIN_BIN_DIR "/ovrin-music-player";

// With and without a display: the program must not need one to start and quit.
const juce::StringArray environments[] = { {}, { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY" } };

TEST (App, PrintsItsVersion)
{
    for (auto& prefix : environments)
    {
        SCOPED_TRACE (prefix.joinIntoString (" ").toStdString());
        juce::StringArray command (prefix);
        command.add (appCommand);
        command.add ("--version");

        juce::String output;
        EXPECT_EQ (runProgramStdOut (command, &output, 60000), 0);
        EXPECT_EQ (output.trim(), "Ovrin Music Player 0.1.2");
    }
}

TEST (App, StartsAndQuitsWithoutArguments)
{
    for (auto& prefix : environments)
    {
        SCOPED_TRACE (prefix.joinIntoString (" ").toStdString());
        juce::StringArray command (prefix);
        command.add (appCommand);

        juce::String output;
        EXPECT_EQ (runProgram (command, &output, 60000), 0) << output;
    }
}
} // namespace
