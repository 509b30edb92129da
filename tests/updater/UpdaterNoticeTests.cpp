/*
 * Drives an Updater component by handing it manifest texts directly, then checks the link, card,
 * status line and visibility that follow. The fixture's settings hold the public half of the key
 * that signs the manifests, so a signature holds unless a test replaces it. Two tests also start a
 * download from a loopback server that stalls, one to observe the busy state and one to see
 * destruction drop the connection. Clicks and download results arrive as messages, so those checks
 * pump the queue until a condition holds or a limit passes.
 */
#include "LoopbackServer.h"
#include "UpdaterTestSupport.h"

#include "look/HeatFormLook.h"
#include "support/MessagePump.h"
#include "updater/UpdaterWorker.h"

#include <gtest/gtest.h>

using namespace ovrin;

namespace
{
// This test program's own version note reads 0.0.9, standing for the program file on disk.
class UpdaterNotice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ovrintest::ensureMessageThread();
        notice.look = &look;
        notice.setLookAndFeel (&look);
        notice.hostName = "Ovrin Music Player";
        notice.restartLabel = "RESTART THE PLAYER";
        notice.setBounds (0, 0, 1280, 636);
    }

    // Runs before the fixture's members are destroyed, so the look is detached while both objects
    // are still alive.
    void TearDown() override { notice.setLookAndFeel (nullptr); }

    TestEntry entry (const juce::String& version = "0.1.3") const
    {
        TestEntry e;
        e.version = version;
        e.url = testBaseUrl + "setup.sh";
        return e;
    }

    // The image starts transparent and has the notice's own size, so pixel positions in it are
    // component positions.
    juce::Image paintNotice()
    {
        juce::Image image (juce::Image::ARGB, 1280, 636, true);
        juce::Graphics g (image);
        notice.paintEntireComponent (g, true);
        return image;
    }

    // Order matters: settings reads key, and notice is built after settings and destroyed before
    // it, so the test address and key are in place for its whole life.
    HeatFormLook look;
    TestKey key;
    ScopedUpdaterSettings settings { testBaseUrl, key };
    Updater notice { testProduct, "0.1.2", false };
};
} // namespace

TEST_F (UpdaterNotice, aNewerVersionOffersTheCardWithItsLayout)
{
    notice.onManifest (makeManifest (key, entry()));

    EXPECT_TRUE (notice.linkButton.isVisible());
    EXPECT_EQ (notice.linkButton.getButtonText(), "UPDATE 0.1.3");
    EXPECT_TRUE (notice.linkButton.getToggleState());
    EXPECT_FALSE (notice.isVisible());
    EXPECT_EQ (notice.getTitle(), "UPDATE AVAILABLE");

    // triggerClick only posts the click, so the card cannot be visible until messages have been
    // pumped.
    notice.linkButton.triggerClick();
    ASSERT_TRUE (ovrintest::pumpMessagesUntil ([this] { return notice.isVisible(); }, 15000));

    // A 560 x 300 card centred in 1280 x 636, the buttons 24 above its bottom.
    EXPECT_EQ (notice.getInstallButton().getBounds(), juce::Rectangle<int> (360 + 410, 168 + 240, 120, 36));
    // The card starts at (1280 - 560) / 2 = 360 and (636 - 300) / 2 = 168. A button at 240 with
    // height 36 ends at 276, 24 short of 300. This one ends at 288 + 110 = 398, 12 before INSTALL
    // at 410.
    EXPECT_EQ (notice.getLaterButton().getBounds(), juce::Rectangle<int> (360 + 288, 168 + 240, 110, 36));

    const auto image = paintNotice();
    EXPECT_NE (image.getPixelAt (640, 318), image.getPixelAt (20, 20)) << "the card is drawn over the dimmed panel";

    notice.getLaterButton().triggerClick();
    ASSERT_TRUE (ovrintest::pumpMessagesUntil ([this] { return ! notice.isVisible(); }, 15000));
}

TEST_F (UpdaterNotice, emptyNotesReadAsImprovements)
{
    auto e = entry();
    // Cleared before makeManifest signs the entry, so the signature covers the empty notes and
    // still holds.
    e.notes = {};
    notice.onManifest (makeManifest (key, e));
    EXPECT_EQ (notice.getNotesText(), "Improvements and fixes.");
}

TEST_F (UpdaterNotice, aVersionAlreadyOnDiskAsksForARestart)
{
    // The offered 0.0.9 is newer than the running 0.0.8 but equals the version on disk, so only a
    // restart is left to ask for.
    Updater older { testProduct, "0.0.8", false };
    older.restartLabel = "RESTART THE PLAYER";
    older.hostName = "Ovrin Music Player";
    older.setBounds (0, 0, 1280, 636);
    older.onManifest (makeManifest (key, entry ("0.0.9")));

    EXPECT_TRUE (older.linkButton.isVisible());
    EXPECT_EQ (older.linkButton.getButtonText(), "RESTART THE PLAYER");
    EXPECT_EQ (older.getTitle(), "UPDATE INSTALLED");
    EXPECT_EQ (older.getStatus(), "Version 0.0.9 is installed: restart Ovrin Music Player to use it.");
    EXPECT_FALSE (older.getInstallButton().isVisible());
    EXPECT_EQ (older.getLaterButton().getButtonText(), "CLOSE");
    // With INSTALL hidden, CLOSE takes its right edge: 420 + 110 = 530, the same as 410 + 120.
    EXPECT_EQ (older.getLaterButton().getBounds(), juce::Rectangle<int> (360 + 420, 168 + 240, 110, 36));
}

TEST_F (UpdaterNotice, nothingShowsForAnUnsignedOrCurrentManifest)
{
    auto forged = entry();
    // A genuine signature from the right key, but made over version 0.2.0 while the entry says
    // 0.1.3. The second manifest is signed correctly and fails only because it equals the running
    // version.
    forged.signature = entry ("0.2.0").signatureOver (key, testProduct);
    notice.onManifest (makeManifest (key, forged));
    notice.onManifest (makeManifest (key, entry ("0.1.2")));
    EXPECT_FALSE (notice.linkButton.isVisible());
}

TEST_F (UpdaterNotice, whileBusyOnlyLaterHidesTheCard)
{
    LoopbackServer server;
    // Replaces the fixture's settings with a one-second time-out. Its destructor clears the
    // settings rather than restoring the fixture's.
    ScopedUpdaterSettings local { server.baseUrl(), key, 1000 };
    LoopbackServer::Reply stalled;
    stalled.body = "#!";
    // Two bytes of an announced hundred arrive, so the download stays unfinished until it times
    // out.
    stalled.announcedLength = 100;
    stalled.stall = true;
    server.setReply ("/plugins/setup.sh", stalled);

    auto e = entry();
    e.url = server.baseUrl() + "setup.sh";
    notice.onManifest (makeManifest (key, e));
    notice.setVisible (true);
    notice.startInstall();
    // Checked without pumping, so startInstall itself must set the status and disable the button
    // before it returns.
    EXPECT_EQ (notice.getStatus(), "Downloading...");
    EXPECT_FALSE (notice.getInstallButton().isEnabled());

    // (10, 10) lies outside the card, which starts at (360, 168).
    const juce::MouseEvent outside (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &notice, &notice, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    notice.mouseDown (outside);
    EXPECT_TRUE (notice.isVisible());

    // The stalled download fails; the message shows and INSTALL may be pressed again.
    ASSERT_TRUE (ovrintest::pumpMessagesUntil ([this] { return ! notice.isBusy(); }, 20000));
    EXPECT_EQ (notice.getStatus(), "Download failed. Check your connection.");
    EXPECT_TRUE (notice.getInstallButton().isEnabled());

    notice.mouseDown (outside);
    EXPECT_FALSE (notice.isVisible());
}

TEST_F (UpdaterNotice, closingTheNoticeCancelsTheDownload)
{
    LoopbackServer server;
    ScopedUpdaterSettings productionTimeouts { server.baseUrl(), key };
    LoopbackServer::Reply stalled;
    stalled.body = "#!";
    stalled.announcedLength = 100;
    stalled.stall = true;
    server.setReply ("/plugins/setup.sh", stalled);

    auto e = entry();
    e.url = server.baseUrl() + "setup.sh";
    auto closing = std::make_unique<Updater> (testProduct, "0.1.2", false);
    closing->onManifest (makeManifest (key, e));
    closing->startInstall();
    // The request must have reached the server first, or there would be no open download for the
    // destruction to cancel.
    ASSERT_TRUE (ovrintest::pumpMessagesUntil ([&server] { return server.requestsFor ("/plugins/setup.sh") == 1; }, 15000));

    closing.reset();
    // The server sees its client leave only if the connection was really closed, not merely
    // forgotten.
    EXPECT_TRUE (ovrintest::pumpMessagesUntil ([&server] { return server.clientsThatLeft() == 1; }, 15000));
}
