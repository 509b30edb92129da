#include "support/TestMaterial.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
using namespace ovrintest;

// From the build tree, as a user installs it: the program in its own folder, a command on the
// PATH, and what the desktop needs to list it and open files with it; then the same as a package.
TEST (Install, ThePlayerAndItsDesktopFilesInstallAndPackageInTheirPlaces)
{
    TempFolder folder;
    const auto build = juce::File (OVRIN_BIN_DIR).getParentDirectory();
    const auto root = folder.file ("root");

    juce::String output;
    ASSERT_EQ (runProgramStdOut ({ "env", "DESTDIR=" + root.getFullPathName(), "cmake", "--install", build.getFullPathName(), "--prefix", "/usr/local" }, &output), 0) << output;

    const auto program = root.getChildFile ("opt/ovrin/ovrin-music-player/ovrin-music-player");
    ASSERT_TRUE (program.existsAsFile());
    EXPECT_EQ (runProgramStdOut ({ program.getFullPathName(), "--version" }, &output), 0);
    EXPECT_EQ (output.trim(), "Ovrin Music Player 0.1.2");

    const auto command = root.getChildFile ("usr/local/bin/ovrin-music-player");
    EXPECT_TRUE (command.isSymbolicLink());
    EXPECT_EQ (command.getNativeLinkedTarget(), "/opt/ovrin/ovrin-music-player/ovrin-music-player");

    const auto share = root.getChildFile ("usr/local/share");
    const auto entry = share.getChildFile ("applications/ovrin-music-player.desktop");
    EXPECT_EQ (runProgramStdOut ({ "desktop-file-validate", entry.getFullPathName() }, &output), 0) << output;
    EXPECT_TRUE (entry.loadFileAsString().contains ("Exec=ovrin-music-player %F"));

    const auto metainfo = share.getChildFile ("metainfo/com.ovrinaudio.OvrinMusicPlayer.metainfo.xml");
    EXPECT_EQ (runProgramStdOut ({ "appstreamcli", "validate", "--no-net", metainfo.getFullPathName() }, &output), 0) << output;

    for (const auto size : { 48, 64, 128, 256, 512 })
    {
        SCOPED_TRACE (size);
        const auto icon = juce::ImageFileFormat::loadFrom (share.getChildFile ("icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/ovrin-music-player.png"));
        EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (size, size));
    }

    // The Debian package holds the same layout, in one run with the installation above: both
    // write into the build tree.
    ASSERT_EQ (runProgramStdOut ({ "cpack", "-G", "DEB", "--config", build.getChildFile ("CPackConfig.cmake").getFullPathName(), "-B", folder.file ("package").getFullPathName() }, &output), 0)
        << output;

    const auto package = folder.file ("package/ovrin-music-player_0.1.2_amd64.deb");
    ASSERT_TRUE (package.existsAsFile()) << output;
    ASSERT_EQ (runProgramStdOut ({ "dpkg-deb", "-x", package.getFullPathName(), folder.file ("unpacked").getFullPathName() }, &output), 0) << output;

    const auto unpacked = folder.file ("unpacked");
    EXPECT_EQ (runProgramStdOut ({ unpacked.getChildFile ("opt/ovrin/ovrin-music-player/ovrin-music-player").getFullPathName(), "--version" }, &output), 0);
    EXPECT_EQ (output.trim(), "Ovrin Music Player 0.1.2");
    EXPECT_EQ (unpacked.getChildFile ("usr/bin/ovrin-music-player").getNativeLinkedTarget(), "/opt/ovrin/ovrin-music-player/ovrin-music-player");
    EXPECT_TRUE (unpacked.getChildFile ("usr/share/applications/ovrin-music-player.desktop").existsAsFile());
    EXPECT_TRUE (unpacked.getChildFile ("usr/share/icons/hicolor/256x256/apps/ovrin-music-player.png").existsAsFile());

    EXPECT_TRUE (unpacked.getChildFile ("usr/share/doc/ovrin-music-player/copyright").existsAsFile());

    // The package checker finds no error, and the libraries the program links are its dependencies.
    EXPECT_EQ (runProgramStdOut ({ "lintian", "--fail-on", "error", package.getFullPathName() }, &output, 240000), 0) << output;

    ASSERT_EQ (runProgramStdOut ({ "dpkg-deb", "-f", package.getFullPathName(), "Depends" }, &output), 0);
    EXPECT_TRUE (output.contains ("libc6")) << output;
    EXPECT_TRUE (output.contains ("libopusfile0")) << output;
}
} // namespace
