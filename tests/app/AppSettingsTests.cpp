/*
 * Checks how App turns the environment, stored properties, work areas and command-line words into
 * folders, skin, scale and open paths, by calling its functions directly. Most tests walk a table
 * of cases, with a scoped trace naming the failing row. Settings rows go through a real file: one
 * properties object saves it, a second reads it back, and App interprets that second one. The
 * environment and the working directory belong to the whole process, so tests that change them put
 * them back.
 */
#include "app/App.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using ovrinplayer::App;
using namespace ovrintest;

/** Sets an environment variable for one scope (unset for an empty value). */
class ScopedEnvironment
{
public:
    // The name pointer is kept rather than copied, so it must outlive the object; the string
    // literals used here do.
    ScopedEnvironment (const char* n, const char* value)
        : name (n)
    {
        // The old value has to be copied before set() runs, because changing the environment can
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv (name))
            previous = old;

        set (value);
    }

    ~ScopedEnvironment() { set (previous.has_value() ? previous->c_str() : nullptr); }

private:
    // Null removes the variable, while "" leaves it defined but empty. The destructor relies on
    // this to restore an unset variable as unset.
    void set (const char* value)
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

TEST (AppSettings, FolderFollowsTheConfigurationHomeWhenAbsolute)
{
    // Pins HOME so that the fallback folder has a known path. It is declared outside the loop and
    // so stays in force for each row.
    const ScopedEnvironment home ("HOME", "/home/listener");
    const auto expectedDefault = juce::File ("/home/listener/.config/Ovrin Music Player");

    struct Case
    {
        const char* configHome;
        juce::File folder;
    };

    // Only an absolute path is followed, with or without a trailing slash; relative, empty and
    // unset values all fall back to the folder under HOME.
    const Case cases[] = {
        { "/srv/conf", juce::File ("/srv/conf/Ovrin Music Player") },
        { "/srv/conf/", juce::File ("/srv/conf/Ovrin Music Player") },
        { "relative/conf", expectedDefault },
        { "", expectedDefault },
        { nullptr, expectedDefault },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.configHome != nullptr ? c.configHome : "(unset)");
        const ScopedEnvironment config ("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ (App::dataFolder(), c.folder);
        EXPECT_EQ (App::settingsFile(), c.folder.getChildFile ("Ovrin Music Player.settings"));
    }
}

TEST (AppSettings, EveryStoredValueIsClamped)
{
    TempFolder folder;
    const auto file = folder.file ("s.settings");

    // A row stores a single key, so the other expected members show what App returns for keys that
    // are absent.
    struct Case
    {
        const char* key;
        const char* stored;
        int finish, vu;
        float scale;
    };

    const float fitted = 0.42f; // below the lower limit, so "the default unchanged" shows
    // The rows pin finish to 0..18, vu to 0..1 and scale to 0.5..1.5. A finite number is clamped,
    // so 25 becomes 18 and 1e300 becomes 1.5, but nan and the infinities return the passed default
    // as it is, 0.42 rather than 0.5.
    const Case cases[] = {
        { "finish", "25", 18, 0, 0.5f }, // no "scale": the fitted default, clamped
        { "finish", "-3", 0, 0, 0.5f },
        { "finish", "7", 7, 0, 0.5f },
        { "finish", "seven", 0, 0, 0.5f },
        { "vu", "7", 0, 1, 0.5f },
        { "vu", "-1", 0, 0, 0.5f },
        { "scale", "3", 0, 0, 1.5f },
        { "scale", "0.1", 0, 0, 0.5f },
        { "scale", "1.25", 0, 0, 1.25f },
        { "scale", "nan", 0, 0, fitted },
        { "scale", "inf", 0, 0, fitted },
        { "scale", "-inf", 0, 0, fitted },
        { "scale", "1e300", 0, 0, 1.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.stored);
        // Without this, the key saved by the previous row would still be in the file.
        file.deleteFile();
        {
            juce::PropertiesFile props (file, App::settingsOptions());
            props.setValue (c.key, c.stored);
            ASSERT_TRUE (props.save());
        }

        // A fresh object, made after the writer's scope has closed, so the values come from disk
        // and not from the writer's memory.
        const juce::PropertiesFile props (file, App::settingsOptions());
        const auto skin = App::storedSkin (props);
        EXPECT_EQ (skin.finish, c.finish);
        EXPECT_EQ (skin.vu, c.vu);
        EXPECT_FLOAT_EQ (App::storedScale (props, fitted), c.scale);
    }

    // No file at all: the defaults, the scale the display-fitted one within the limits.
    const juce::PropertiesFile none (folder.file ("missing.settings"), App::settingsOptions());
    EXPECT_EQ (App::storedSkin (none).finish, 0);
    EXPECT_EQ (App::storedSkin (none).vu, 0);
    EXPECT_FLOAT_EQ (App::storedScale (none, 0.7039f), 0.7039f);
}

TEST (AppSettings, DefaultScaleFitsTheWindowWithItsDrawerOntoThePrimaryWorkArea)
{
    EXPECT_FLOAT_EQ (App::fittedScale (juce::Rectangle<float> (0, 0, 1920, 1040)), 1.0f);
    // 680 / 966 is about 0.703934. The fraction is held to 1e-6; the rounded 0.7039 on the next
    // line differs by about 0.00003 and needs the wider tolerance.
    EXPECT_NEAR (App::fittedScale (juce::Rectangle<float> (0, 0, 1366, 728)), 680.0f / 966.0f, 1e-6);
    EXPECT_NEAR (App::fittedScale (juce::Rectangle<float> (0, 0, 1366, 728)), 0.7039f, 1e-4);
    // A narrow display: the width limit (80 % of it) decides.
    EXPECT_NEAR (App::fittedScale (juce::Rectangle<float> (0, 0, 800, 1200)), 0.5f, 1e-6);
    // With no work area to measure, the scale is 1.
    EXPECT_FLOAT_EQ (App::fittedScale (std::nullopt), 1.0f);
}

TEST (AppSettings, SettingsAreWrittenOnlyByExplicitSaves)
{
    const auto options = App::settingsOptions();
    // A negative delay keeps JUCE from saving on a timer or at each change.
    EXPECT_EQ (options.millisecondsBeforeSaving, -1);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.commonToAllUsers);
}

TEST (AppCommandLine, SnapshotNeedsTheFlagAndAPngName)
{
    struct Case
    {
        juce::StringArray args;
        bool snapshot;
    };

    // The image name must come directly after the flag. The flag is matched by case, the extension
    // is not, and quotes around the name are accepted.
    const Case cases[] = {
        { { "--snapshot", "out.png" }, true },
        { { "--snapshot", "OUT.PNG", "--finish=3", "song.wav" }, true },
        { { "--snapshot", "\"my shot.Png\"" }, true },
        { { "--snapshot", "out.jpg" }, false },
        { { "--snapshot" }, false },
        { { "out.png", "--snapshot" }, false },
        { { "--Snapshot", "out.png" }, false },
        { {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        EXPECT_EQ (App::isSnapshotCommandLine (c.args), c.snapshot);
    }
}

TEST (AppCommandLine, OnlyExistingFilesAndFoldersBecomePaths)
{
    TempFolder folder;
    const auto song = folder.file ("my song.wav");
    ASSERT_TRUE (song.replaceWithText ("x"));
    const auto sub = folder.file ("albums");
    ASSERT_TRUE (sub.createDirectory());

    // Relative arguments resolve against the working directory, so it is moved into the test
    // folder for both filter calls.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.get().setAsCurrentWorkingDirectory());

    const auto songPath = song.getFullPathName();
    const juce::StringArray arguments { songPath,
                                        "\"" + songPath + "\"",
                                        "  " + songPath + "  ",
                                        "my song.wav",
                                        "albums",
                                        sub.getFullPathName(),
                                        "-",
                                        "",
                                        "   ",
                                        "\"\"",
                                        folder.file ("missing.wav").getFullPathName(),
                                        "missing.wav",
                                        "--snapshot" };

    const auto relativeToo = App::filterOpenArguments (arguments, true);
    const auto absoluteOnly = App::filterOpenArguments (arguments, false);
    // Restored before the comparisons and before the temporary folder goes away, so later tests
    // don't start in a removed directory.
    previous.setAsCurrentWorkingDirectory();

    // Order and duplicates are kept, and quotes and outer blanks are stripped. The song appears
    // four times, the last from its bare name; "albums" resolves to the same path as the full
    // folder name, which gives six entries. Without relative names those two drop out, leaving
    // four.
    EXPECT_EQ (relativeToo, juce::StringArray (songPath, songPath, songPath, songPath, sub.getFullPathName(), sub.getFullPathName()));
    EXPECT_EQ (absoluteOnly, juce::StringArray (songPath, songPath, songPath, sub.getFullPathName()));
}
} // namespace
