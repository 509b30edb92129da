/*
 * Sets names for the program's audio streams in its own environment, then checks that the
 * environment prepared for child programs leaves them out and keeps the user's setting.
 */
#include "platform/AudioClientName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
using namespace ovrinplayer::platform;

bool contains (const std::vector<std::string>& environment, const std::string& entry)
{
    return std::find (environment.begin(), environment.end(), entry) != environment.end();
}

bool names (const std::vector<std::string>& environment, const std::string& name)
{
    // Searching backwards from position 0 matches only at the start, and the equals sign keeps a
    // longer name with the same beginning from matching.
    return std::any_of (environment.begin(), environment.end(), [&] (const std::string& e) { return e.rfind (name + "=", 0) == 0; });
}

// One test: the names are set once per process, as the program does at its start.
TEST (AudioClientName, NamesTheProgramsStreamsButNotThoseOfTheProgramsItStarts)
{
    // What the user chose stays, for this program and for those it starts.
    ::setenv ("PULSE_PROP_media.role", "game", 1);
    ::unsetenv ("PULSE_PROP_OVERRIDE_application.name");
    ::unsetenv ("PULSE_PROP_OVERRIDE_application.icon_name");

    nameAudioClients ("Ovrin Music Player", "ovrin-music-player");

    EXPECT_STREQ (std::getenv ("PULSE_PROP_OVERRIDE_application.name"), "Ovrin Music Player");
    EXPECT_STREQ (std::getenv ("PULSE_PROP_OVERRIDE_application.icon_name"), "ovrin-music-player");
    EXPECT_STREQ (std::getenv ("PULSE_PROP_media.role"), "game");

    // The names are still set in this process; only the list for the child lacks them.
    auto child = childEnvironment();
    EXPECT_FALSE (names (child, "PULSE_PROP_OVERRIDE_application.name"));
    EXPECT_FALSE (names (child, "PULSE_PROP_OVERRIDE_application.icon_name"));
    EXPECT_TRUE (contains (child, "PULSE_PROP_media.role=game"));
    EXPECT_TRUE (names (child, "PATH"));

    // The list has one more entry than there are strings because a null pointer ends it, as the
    // exec functions require.
    const auto pointers = environmentPointers (child);
    ASSERT_EQ (pointers.size(), child.size() + 1);
    EXPECT_EQ (pointers.back(), nullptr);
    EXPECT_STREQ (pointers.front(), child.front().c_str());

    ::unsetenv ("PULSE_PROP_media.role");
}
} // namespace
