/*
 * Exercises Updater::Worker against a loopback server, both by calling fetch directly and by
 * running whole manifest checks whose outcome is read from the notice. A check runs on the
 * worker's thread and reaches the notice through posted calls, so the tests wait for the thread to
 * end and then drain the message queue. Refusals are arranged so that a wrong acceptance would be
 * visible, as a request counted by the server or as a link button that appears.
 */
#include "LoopbackServer.h"
#include "UpdaterTestSupport.h"

#include "support/MessagePump.h"
#include "updater/UpdaterWorker.h"

#include <gtest/gtest.h>

using namespace ovrin;

namespace
{
// Short enough that stalled replies fail quickly; used both in the settings and as the direct
// argument to fetch.
constexpr int shortTimeoutMs = 1000;

class WorkerFetch : public ::testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }

    /** Runs one manifest check to its end, with every call it posted delivered. */
    void runCheck()
    {
        {
            // The inner block destroys the worker before the queue is drained below. A failed
            // ASSERT here leaves only this helper, and the calling test carries on.
            Updater::Worker worker (notice, Updater::Worker::checkMode, {}, {});
            ASSERT_TRUE (ovrintest::pumpMessagesUntil ([&worker] { return ! worker.isThreadRunning(); }, 20000));
        }

        // Messages are delivered in order, so once this marker has run, each call the worker
        // posted before it has run too.
        bool drained = false;
        juce::MessageManager::callAsync ([&drained] { drained = true; });
        ASSERT_TRUE (ovrintest::pumpMessagesUntil ([&drained] { return drained; }, 15000));
    }

    /** A worker whose own check has ended, to call fetch on directly. */
    std::unique_ptr<Updater::Worker> idleWorker()
    {
        // Waiting for the check to end means fetch, called from the test's own thread, does not
        // compete with the worker's thread. EXPECT is used because ASSERT cannot appear in a
        // function that returns a value.
        auto worker = std::make_unique<Updater::Worker> (notice, Updater::Worker::checkMode, juce::String(), juce::String());
        EXPECT_TRUE (ovrintest::pumpMessagesUntil ([&worker] { return ! worker->isThreadRunning(); }, 20000));
        return worker;
    }

    /** An entry served by this test's server. */
    TestEntry entry() const
    {
        TestEntry e;
        e.url = server.baseUrl() + "ovrin-setup-0.1.3.sh";
        return e;
    }

    // Declared first because settings reads its address, and so destroyed last, after the notice
    // that may still be using it.
    LoopbackServer server;
    TestKey key;
    ScopedUpdaterSettings settings { server.baseUrl(), key, shortTimeoutMs };
    Updater notice { testProduct, "0.1.2", false };
};

LoopbackServer::Reply bodyOf (std::string body)
{
    LoopbackServer::Reply r;
    r.body = std::move (body);
    return r;
}
} // namespace

TEST_F (WorkerFetch, onlyAWhole200BodyWithinTheCapIsFetched)
{
    struct Case
    {
        const char* what;
        LoopbackServer::Reply reply;
        bool ok;
    };

    LoopbackServer::Reply redirect;
    redirect.status = 302;
    // The target is given a good reply below, so a followed redirect would succeed and be counted.
    redirect.headers = "Location: " + (server.baseUrl() + "target").toStdString() + "\r\n";
    LoopbackServer::Reply missing;
    missing.status = 404;
    missing.body = "not here";
    LoopbackServer::Reply atCap;
    // Exactly the cap passed to fetch, which must still be accepted; overCap is a single byte more
    // and must fail.
    atCap.generatedBytes = 65536;
    LoopbackServer::Reply overCap;
    overCap.generatedBytes = 65537;
    LoopbackServer::Reply stalled = bodyOf (std::string (100, 'x'));
    // Sends 100 of 1000 announced bytes and holds the connection, so only the time-out can end it.
    // The reply named cut has the same lengths without the stall, so there the shortfall itself
    // must be noticed.
    stalled.announcedLength = 1000;
    stalled.stall = true;
    LoopbackServer::Reply stalledUnannounced = stalled;
    // Without an announced length there is no shortfall to compare, so the stall alone must make
    // this fail, while the unstalled reply without a length counts as whole.
    stalledUnannounced.announcedLength = -2;
    LoopbackServer::Reply unannounced = bodyOf ("no length");
    unannounced.announcedLength = -2;
    LoopbackServer::Reply cut = bodyOf (std::string (100, 'x'));
    cut.announcedLength = 1000;

    const Case cases[] = {
        { "plain body", bodyOf ("hello"), true },
        { "empty body", bodyOf (""), true },
        { "redirect", redirect, false },
        { "404", missing, false },
        { "at the cap", atCap, true },
        { "over the cap", overCap, false },
        { "stalled body", stalled, false },
        { "cut short", cut, false },
        { "stalled, no length", stalledUnannounced, false },
        { "no length", unannounced, true },
    };

    server.setReply ("/plugins/target", bodyOf ("redirected"));
    auto worker = idleWorker();

    for (const auto& c : cases)
    {
        // The path and the worker are the same for each case, so a failed fetch must leave the
        // worker fit for the next one.
        server.setReply ("/plugins/item", c.reply);
        juce::MemoryBlock data;
        EXPECT_EQ (worker->fetch (server.baseUrl() + "item", shortTimeoutMs, 65536, data), c.ok) << c.what;

        if (c.ok)
        {
            // A negative generatedBytes means the reply carries its literal body; otherwise the
            // body is that many x characters.
            const auto expected = c.reply.generatedBytes >= 0 ? std::string ((size_t) c.reply.generatedBytes, 'x') : c.reply.body;
            EXPECT_EQ (data.toString().toStdString(), expected) << c.what;
        }
    }

    EXPECT_EQ (server.requestsFor ("/plugins/target"), 0) << "a redirect must not be followed";
}

TEST_F (WorkerFetch, onlyHttpsIsFetched)
{
    auto worker = idleWorker();
    server.setReply ("/plugins/item", bodyOf ("hello"));
    const auto port = server.baseUrl().fromFirstOccurrenceOf ("127.0.0.1:", false, false).upToFirstOccurrenceOf ("/", false, false);

    // The test build admits plain http to the loopback address only; none of these may be tried.
    for (const auto& address : juce::StringArray { "ftp://127.0.0.1:" + port + "/plugins/item", juce::String ("file:///etc/passwd"), "http://127.0.0.1:" + port + "@localhost:" + port + "/plugins/item", "http://localhost:" + port + "/plugins/item", juce::String() })
    {
        // The third address begins like an admitted one, but what stands before the @ is user
        // information and its host is localhost. A check of the leading text alone would accept
        // it.
        juce::MemoryBlock data;
        EXPECT_FALSE (worker->fetch (address, shortTimeoutMs, 65536, data)) << address;
    }

    // Zero requests shows that the addresses were turned down before connecting, not after an
    // answer.
    EXPECT_EQ (server.requestsFor ("/plugins/item"), 0);
}

TEST_F (WorkerFetch, aGoodManifestOffersTheUpdate)
{
    server.setReply ("/plugins/manifest.json", bodyOf (makeManifest (key, entry()).toStdString()));
    runCheck();

    EXPECT_TRUE (notice.linkButton.isVisible());
    EXPECT_EQ (notice.linkButton.getButtonText(), "UPDATE 0.1.3");
    EXPECT_EQ (notice.getHeaderLine(), "Ovrin Music Player 0.1.3   (running: 0.1.2)");
    EXPECT_EQ (notice.getNotesText(), "Faster start.");
    EXPECT_FALSE (notice.isVisible()) << "the card waits for the link";
}

TEST_F (WorkerFetch, aRefusedManifestShowsNothing)
{
    LoopbackServer::Reply redirect;
    redirect.status = 302;
    redirect.headers = "Location: " + (server.baseUrl() + "good.json").toStdString() + "\r\n";
    // A valid manifest waits at the redirect's target, so following the redirect would make the
    // link appear.
    server.setReply ("/plugins/good.json", bodyOf (makeManifest (key, entry()).toStdString()));

    LoopbackServer::Reply missing;
    missing.status = 404;
    // The body is a good manifest, so the status alone must cause the refusal.
    missing.body = makeManifest (key, entry()).toStdString();

    LoopbackServer::Reply stalled = bodyOf (makeManifest (key, entry()).toStdString().substr (0, 40));
    stalled.announcedLength = makeManifest (key, entry()).length();
    stalled.stall = true;

    auto unsignedEntry = entry();
    // Sixty-four zero bytes have the length of a signature without being one for this entry. As
    // the text is not empty, makeManifest keeps it instead of signing.
    unsignedEntry.signature = juce::Base64::toBase64 (juce::MemoryBlock (64, true).getData(), 64);

    // The nested-array and oversized cases hold a correctly signed entry. The arrays sit under
    // another product, and the added spaces are valid JSON whitespace, so only depth or size can
    // be the reason to refuse.
    const std::pair<const char*, LoopbackServer::Reply> cases[] = {
        { "redirect", redirect },
        { "404", missing },
        { "stalled", stalled },
        { "twelve nested arrays elsewhere", bodyOf (makeManifest (key, entry(), testProduct, "[[[[[[[[[[[[0]]]]]]]]]]]]").toStdString()) },
        { "unsigned", bodyOf (makeManifest (key, unsignedEntry).toStdString()) },
        { "too large", bodyOf (makeManifest (key, entry()).toStdString() + std::string (65536, ' ')) },
    };

    for (const auto& [what, reply] : cases)
    {
        server.setReply ("/plugins/manifest.json", reply);
        runCheck();
        EXPECT_FALSE (notice.linkButton.isVisible()) << what;
    }

    // The same server and key do offer the update, so each refusal above is its own fault's.
    server.setReply ("/plugins/manifest.json", bodyOf (makeManifest (key, entry()).toStdString()));
    // Must come last: the notice is shared, and a link already visible would make the checks in
    // the loop fail.
    runCheck();
    EXPECT_TRUE (notice.linkButton.isVisible());
}

TEST_F (WorkerFetch, destroyingTheWorkerCancelsABlockedFetch)
{
    // The production time-out, so only the cancel can end this fetch in time.
    ScopedUpdaterSettings longTimeout { server.baseUrl(), key };
    LoopbackServer::Reply stalled = bodyOf ("{");
    stalled.announcedLength = 100;
    stalled.stall = true;
    server.setReply ("/plugins/manifest.json", stalled);

    {
        Updater::Worker worker (notice, Updater::Worker::checkMode, {}, {});
        // Waits until the fetch is under way. Leaving the block sooner could destroy the worker
        // before it connected, and then no client would be there to leave.
        ASSERT_TRUE (ovrintest::pumpMessagesUntil ([this] { return server.requestsFor ("/plugins/manifest.json") == 1; }, 15000));
    }

    // Had the cancel failed, the thread would have been killed after its grace time with the
    // connection still open for good, so a generous wait tells the two apart on a busy machine.
    EXPECT_TRUE (ovrintest::pumpMessagesUntil ([this] { return server.clientsThatLeft() == 1; }, 15000));
    EXPECT_FALSE (notice.linkButton.isVisible());
}
