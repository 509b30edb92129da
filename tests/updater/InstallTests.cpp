/*
 * Drives the updater's install path from a signed manifest to a finished installer, with a
 * loopback HTTP server as the download source. The fixture points TMPDIR at a private folder,
 * hands the Updater a manifest signed with a throwaway key, presses INSTALL and pumps messages
 * until the work ends. Tests then compare the status text, look for the marker file that a
 * generated script writes when it runs, and check what stayed in the updates folder. Other tests
 * tamper with that folder or with the saved file between steps. The last test covers only how a
 * file name is taken from a URL.
 */
#include "LoopbackServer.h"
#include "UpdaterTestSupport.h"

#include "support/MessagePump.h"
#include "updater/InstallerFile.h"
#include "updater/UpdaterWorker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ovrin;

namespace
{
// Member order matters: temp and marker are built from root, settings from server and key, and
// notice comes last. Destruction runs the other way, so the updater goes while its settings and
// the server still exist.
class Install : public ::testing::Test
{
protected:
    // The members are already built here, so root was resolved with the old TMPDIR, and only
    // folders looked up from now on land in temp.
    void SetUp() override
    {
        ovrintest::ensureMessageThread();
        ASSERT_TRUE (root.createDirectory());
        ASSERT_TRUE (temp.createDirectory());

        // Copied into a String at once, since setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = getenv ("TMPDIR"))
            oldTmp = old;

        setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
        notice.hostName = "Ovrin Music Player";
    }

    void TearDown() override
    {
        // A TMPDIR that was unset or empty before ends up unset.
        if (oldTmp.isNotEmpty())
            setenv ("TMPDIR", oldTmp.toRawUTF8(), 1);
        else
            unsetenv ("TMPDIR");

        // false keeps the deletion from following links, which some tests place below root.
        root.deleteRecursively (false);
    }

    /** A script that records its arguments, then exits with code. */
    std::string script (int code) const
    {
        // The marker's existence shows that the script ran, and its content which arguments it
        // got. The single quotes keep a path with spaces in one piece.
        return "#!/bin/sh\necho \"$@\" > '" + marker.getFullPathName().toStdString() + "'\nexit " + std::to_string (code) + "\n";
    }

    /** Serves bytes as the installer, offers it in a signed manifest and presses INSTALL. */
    juce::String install (const LoopbackServer::Reply& reply, const std::string& signedBytes, const juce::String& name = "setup.sh")
    {
        // The reply and the signed bytes are separate, so a test can serve something other than
        // what the manifest's digest covers.
        server.setReply (("/plugins/" + name).toStdString(), reply);
        TestEntry e;
        e.url = server.baseUrl() + name;
        e.sha256 = sha256Hex (signedBytes.data(), signedBytes.size());
        notice.onManifest (makeManifest (key, e));

        // This text matches no expected status, so a manifest that was refused shows up as a
        // readable mismatch.
        if (! notice.linkButton.isVisible())
            return "(no update offered)";

        // The server counts over the whole test, so only the difference tells about this install:
        // the fourth install of setup.sh goes from 3 to 4.
        const auto requestsBefore = server.requestsFor (("/plugins/" + name).toStdString());
        notice.startInstall();
        notice.startInstall(); // a second press while busy does nothing
        // A timeout fails the test but still lets the status be returned, which helps to see where
        // the install stopped.
        EXPECT_TRUE (ovrintest::pumpMessagesUntil ([this] { return ! notice.isBusy(); }, 180000));
        // Exactly one request proves that the second press started nothing. It is expected even
        // where saving the file then fails.
        EXPECT_EQ (server.requestsFor (("/plugins/" + name).toStdString()), requestsBefore + 1);
        return notice.getStatus();
    }

    // Serves the very bytes that were signed, so the digest matches and a refusal must have
    // another cause.
    juce::String install (const std::string& bytes) { return install (served (bytes), bytes); }

    static LoopbackServer::Reply served (const std::string& body)
    {
        LoopbackServer::Reply r;
        r.body = body;
        return r;
    }

    /** What is left under the updates folder (not counting the folder itself). */
    int leftovers() const
    {
        // Also 0 when the folder was not made at all.
        return temp.getChildFile ("Ovrin-Updates").findChildFiles (juce::File::findFilesAndDirectories, true).size();
    }

    juce::File root { juce::File::getSpecialLocation (juce::File::SpecialLocationType::tempDirectory).getChildFile ("ovrin-install-test-" + juce::Uuid().toString()) };
    juce::File temp { root.getChildFile ("tmp") };
    juce::File marker { root.getChildFile ("ran") };
    juce::String oldTmp;
    LoopbackServer server;
    TestKey key;
    ScopedUpdaterSettings settings { server.baseUrl(), key, 1000 };
    // Runs as 0.1.2, so the 0.1.3 of a default TestEntry counts as newer.
    Updater notice { testProduct, "0.1.2", false };
};

// The length comes from the block, so zero bytes inside a program file are kept.
std::string fileBytes (const char* path)
{
    juce::MemoryBlock m;
    juce::File (path).loadFileAsData (m);
    return std::string (static_cast<const char*> (m.getData()), m.getSize());
}
} // namespace

TEST_F (Install, scriptsAndProgramsRunWithTheSilentArgumentsAndTheirCodeIsReported)
{
    struct Case
    {
        std::string bytes;
        juce::String status;
        // False for the system programs, which know nothing of the marker.
        bool records;
    };

    const auto success = juce::String ("Updated to 0.1.3! Restart Ovrin Music Player to use it.");
    // Codes 2 and 5 count as a cancellation, while 1 and 7 are reported by number. The successes
    // stand last because the checks after the loop read the state they leave.
    const Case cases[] = {
        { script (1), "The installer didn't finish (code 1).", true },
        { script (2), "Installation cancelled.", true },
        { script (5), "Installation cancelled.", true },
        { script (7), "The installer didn't finish (code 7).", true },
        { fileBytes ("/bin/false"), "The installer didn't finish (code 1).", false },
        { fileBytes ("/bin/true"), success, false },
        { script (0), success, true },
    };

    for (const auto& c : cases)
    {
        // Otherwise the marker of an earlier case could pass for this one's.
        marker.deleteFile();
        EXPECT_EQ (install (c.bytes), c.status);

        if (c.records)
        {
            EXPECT_EQ (marker.loadFileAsString().trim(), "/SILENT /SUPPRESSMSGBOXES /NORESTART");
        }

        EXPECT_EQ (leftovers(), 0) << "the installer and its folder are removed afterwards";
    }

    EXPECT_EQ (notice.getTitle(), "UPDATE INSTALLED");
    EXPECT_FALSE (notice.getInstallButton().isVisible());
    EXPECT_EQ (notice.getLaterButton().getButtonText(), "CLOSE");
}

TEST_F (Install, nothingRunsUnlessTheSignedBytesArrive)
{
    // Sends 20 bytes but announces the full length, so the transfer itself fails before a digest
    // could be compared.
    LoopbackServer::Reply cut = served (script (0).substr (0, 20));
    cut.announcedLength = (juce::int64) script (0).size();
    // A body of exactly the cap is still downloaded and then fails on its digest; one byte more
    // fails as a download.
    LoopbackServer::Reply atCap;
    atCap.generatedBytes = Updater::Worker::maxInstallerBytes;
    LoopbackServer::Reply overCap;
    overCap.generatedBytes = Updater::Worker::maxInstallerBytes + 1;
    // The body is the signed script, so only the 404 status can cause the refusal.
    LoopbackServer::Reply missing;
    missing.status = 404;
    missing.body = script (0);
    LoopbackServer::Reply redirect;
    redirect.status = 302;
    redirect.headers = "Location: " + (server.baseUrl() + "setup.sh").toStdString() + "\r\n";

    const auto failed = juce::String ("Download failed. Check your connection.");
    // Both scripts have the same length and differ in one digit, so only the digest tells them
    // apart.
    EXPECT_EQ (install (served (script (0)), script (3)), "The download didn't match the signed release. Not installed.");
    EXPECT_EQ (install (cut, script (0)), failed);
    EXPECT_EQ (install (atCap, script (0), "full.sh"), "The download didn't match the signed release. Not installed.");
    EXPECT_EQ (install (overCap, script (0), "big.sh"), failed);
    EXPECT_EQ (install (missing, script (0), "missing.sh"), failed);
    EXPECT_EQ (install (redirect, script (0), "moved.sh"), failed);
    // A URL that ends in a slash leaves an empty file name, so there is nothing to save under.
    EXPECT_EQ (install (served (script (0)), script (0), "folder/"), "Couldn't save the installer.");

    // Nothing deletes the marker between the installs, so this one check covers them all.
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (notice.getInstallButton().isEnabled()) << "INSTALL can be pressed again";
}

TEST_F (Install, theUpdatesFolderMustBeTheUsersOwnAndNoLink)
{
    const auto updates = temp.getChildFile ("Ovrin-Updates");
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The updates folder's name is taken by a link to a folder that would be writable.
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), updates.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (install (script (0)), "Couldn't save the installer.");
    // Nothing may have been written through the link.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // Removes the link itself, not its target, and frees the name for the next steps.
    ASSERT_TRUE (updates.deleteFile());

    // Only root can give a folder to another user, so an ordinary run skips this part.
    if (geteuid() == 0)
    {
        ASSERT_TRUE (updates.createDirectory());
        ASSERT_EQ (chown (updates.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ (install (script (0)), "Couldn't save the installer.");
        EXPECT_EQ (leftovers(), 0);
        ASSERT_TRUE (updates.deleteRecursively());
    }

    // A folder of the user's own that others could enter is closed before use.
    ASSERT_TRUE (updates.createDirectory());
    // Set by chmod because the umask would cut the mode given at creation.
    ASSERT_EQ (chmod (updates.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ (install (script (0)), "Updated to 0.1.3! Restart Ovrin Music Player to use it.");
    struct stat st
    {
    };
    ASSERT_EQ (stat (updates.getFullPathName().toRawUTF8(), &st), 0);
    // The folder outlives the install, so its tightened mode can still be read: 0777 has become
    // 0700.
    EXPECT_EQ (st.st_mode & 0777, 0700u);
    EXPECT_TRUE (marker.exists());
}

TEST_F (Install, aFilePlantedOrChangedOnDiskNeverRuns)
{
    // Holds the same bytes as the signed script and is executable, so neither content nor mode
    // would give it away.
    const auto planted = root.getChildFile ("planted.sh");
    ASSERT_TRUE (planted.replaceWithText (script (0)));
    ASSERT_EQ (chmod (planted.getFullPathName().toRawUTF8(), 0755), 0);

    struct Case
    {
        const char* what;
        InstallStage stage;
        std::function<void (const juce::File&)> tamper;
        juce::String status;
    };

    // At folderMade the installer's name is still free, so the tampering takes it first and saving
    // must fail. At fileSaved the file exists and is altered before the start. The copy of
    // planted.sh has the signed content and is still refused, so matching bytes alone are not
    // enough.
    const Case cases[] = {
        { "a file at the installer's name", InstallStage::folderMade, [&] (const juce::File& f) { f.replaceWithText (script (0)); }, "Couldn't save the installer." },
        { "a link at the installer's name", InstallStage::folderMade, [&] (const juce::File& f) { planted.createSymbolicLink (f, true); }, "Couldn't save the installer." },
        { "rewritten in place", InstallStage::fileSaved, [&] (const juce::File& f) { juce::FileOutputStream (f).writeText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, nullptr); }, "The installer changed on disk. Not installed." },
        { "swapped for another file", InstallStage::fileSaved, [&] (const juce::File& f) { f.deleteFile(); planted.copyFileTo (f); }, "The installer changed on disk. Not installed." },
        { "swapped for a link", InstallStage::fileSaved, [&] (const juce::File& f) { f.deleteFile(); planted.createSymbolicLink (f, true); }, "Couldn't open the installer." },
        { "grown by a byte", InstallStage::fileSaved, [&] (const juce::File& f) { f.appendText ("\n"); }, "The installer changed on disk. Not installed." },
    };

    for (const auto& c : cases)
    {
        // The hook holds c by reference, which is fine because tampering ends with this pass of
        // the loop.
        ScopedUpdaterSettings tampering { server.baseUrl(), key, 1000, [&c] (InstallStage stage, const juce::File& f) {
                                             if (stage == c.stage)
                                                 c.tamper (f);
                                         } };
        EXPECT_EQ (install (script (0)), c.status) << c.what;
        EXPECT_FALSE (marker.exists()) << c.what;
        // Clears what the tampering left. Links are not followed, so planted.sh survives for the
        // later cases.
        temp.getChildFile ("Ovrin-Updates").deleteRecursively (false);
    }
}

TEST (InstallerFileName, keepsOnlyTheSafeCharactersOfTheLastPart)
{
    // Characters are dropped, not decoded: "Setup%20v2.exe" loses only its percent sign and
    // becomes "Setup20v2.exe". Nothing after the last slash gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        { "https://a.test/plugins/Setup%20v2.exe", "Setup20v2.exe" },
        { "https://a.test/plugins/", "" },
        { "https://a.test/plugins/x/ovrin-setup_0.1.3.sh", "ovrin-setup_0.1.3.sh" },
        { "https://a.test/plugins/a$(id);b`c`", "aidbc" },
    };

    for (const auto& [url, name] : cases)
        EXPECT_EQ (installerFileName (url), juce::String (name)) << url;
}
