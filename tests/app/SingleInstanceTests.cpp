/*
 * Tests how a second launch hands its arguments to the running instance through a socket in a
 * private folder, and how the listener treats bad, foreign and silent peers. A Receiver plays the
 * running instance, while connectTo() and answerTo() act as a raw peer that can send bytes the
 * real sender would not. Arguments are acknowledged first and delivered later by the message loop,
 * so a test pumps messages before it looks at what was received. The parent folder "run" has to
 * exist before an instance starts. Two of the tests need root, to give a folder away and to act as
 * another user.
 */
#include "engine/EngineTestSupport.h"
#include "platform/SingleInstance.h"
#include "support/TestMaterial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using ovrinplayer::platform::SingleInstance;
using namespace ovrintest;
using Outcome = SingleInstance::Outcome;

/** A running instance in a fresh private folder, recording what it receives. */
struct Receiver
{
    explicit Receiver (const juce::File& f)
        : folder (f)
        , instance (f)
    {
        // The callback keeps this, so a Receiver has to stay at its address while the instance can
        // still deliver.
        instance.onArguments = [this] (const juce::StringArray& a) { received.push_back (a); };
    }

    juce::File folder;
    SingleInstance instance;
    std::vector<juce::StringArray> received;
};

juce::File socketOf (const juce::File& folder)
{
    return folder.getChildFile ("socket");
}

/** Connects to the socket by hand; -1 when that fails. */
int connectTo (const juce::File& folder)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketOf (folder).getFullPathName().toStdString();
    // The + 1 copies the closing NUL too. The path has to fit sun_path, which holds 108 bytes on
    // Linux, so the test folder's path must be short.
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}

/** What the listener answers before it closes the connection: an empty string when nothing. */
std::string answerTo (int fd, int timeoutMs)
{
    std::string answer;
    char buffer[16];
    pollfd pfd { fd, POLLIN, 0 };

    // The time-out counts for each wait, not for the whole answer. Running out of time gives the
    // same empty string as a close without an answer, so a test that must tell them apart also
    // measures the time.
    while (::poll (&pfd, 1, timeoutMs) > 0)
    {
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

        if (n <= 0)
            break;

        answer.append (buffer, (size_t) n);
    }

    return answer;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureMessageThread(); }

    // Two levels down: the tests create "run" themselves and leave the last folder to the code
    // under test, which has to make it with the right mode.
    juce::File privateFolder() const { return folder.file ("run").getChildFile ("ovrin-music-player"); }

    TempFolder folder;
};

TEST_F (SingleInstanceTest, FolderIsInTheRuntimeFolderOrAPerUserOneUnderTheTemporaryFolder)
{
    const char* old = std::getenv ("XDG_RUNTIME_DIR");
    // Copied, because the setenv calls below may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";

    ::setenv ("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ (ovrinplayer::platform::singleInstanceFolder(), juce::File ("/run/user/1234/ovrin-music-player"));

    const auto fallback = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("ovrin-music-player-" + juce::String ((int) ::getuid()));
    ::setenv ("XDG_RUNTIME_DIR", "run/user", 1);
    // A relative path counts as no runtime folder at all, the same as the unset variable below.
    EXPECT_EQ (ovrinplayer::platform::singleInstanceFolder(), fallback);
    ::unsetenv ("XDG_RUNTIME_DIR");
    EXPECT_EQ (ovrinplayer::platform::singleInstanceFolder(), fallback);

    if (old != nullptr)
        ::setenv ("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST_F (SingleInstanceTest, OnlyAPrivateRealFolderOfOurOwnIsUsed)
{
    using ovrinplayer::platform::makePrivateFolder;
    ASSERT_TRUE (folder.file ("run").createDirectory());

    const auto fresh = privateFolder();
    ASSERT_TRUE (makePrivateFolder (fresh));
    struct stat info;
    ASSERT_EQ (::lstat (fresh.getFullPathName().toRawUTF8(), &info), 0);
    // The mask leaves out the file type but keeps the setuid, setgid and sticky bits, so the mode
    // has to be exactly 0700.
    EXPECT_EQ (info.st_mode & 07777, 0700u);
    EXPECT_TRUE (makePrivateFolder (fresh)); // again: it is there and fine

    const auto open = folder.file ("open");
    ASSERT_TRUE (open.createDirectory());
    ::chmod (open.getFullPathName().toRawUTF8(), 0755);

    const auto foreign = folder.file ("foreign");
    ::mkdir (foreign.getFullPathName().toRawUTF8(), 0700);
    // Only root can give a folder away. Its mode is already 0700, so the owner is the only reason
    // left to refuse it.
    ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    const auto link = folder.file ("link");
    ASSERT_TRUE (link.getParentDirectory().exists());
    // The link leads to the folder accepted above, so a refusal can only come from its being a
    // link.
    ASSERT_EQ (::symlink (fresh.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    const auto plain = folder.file ("plain");
    ASSERT_TRUE (plain.replaceWithText ("x"));

    // The last path has no parent folder: makePrivateFolder() must fail there and not create the
    // whole chain.
    for (const auto& bad : { open, foreign, link, plain, folder.file ("no/such/parent") })
    {
        SCOPED_TRACE (bad.getFullPathName());
        EXPECT_FALSE (makePrivateFolder (bad));

        SingleInstance refused (bad);
        EXPECT_EQ (refused.start ({ "x" }, 200), Outcome::unavailable);
    }
}

TEST_F (SingleInstanceTest, MessagesCarryTheExactArgumentsAndNothingMalformedDecodes)
{
    // Spaces, quotes, newlines and an empty argument would be lost with a separator or a
    // shell-like format. The third one has UTF-8 characters of two, three and four bytes.
    const juce::StringArray arguments { "/music/with space.flac",
                                        "\"quoted\" and 'single'",
                                        juce::String (juce::CharPointer_UTF8 ("/m\xc3\xbcsik/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5.mp3")),
                                        "",
                                        "tab\there\nnewline" };
    const auto message = SingleInstance::encode (arguments);
    juce::StringArray decoded;
    ASSERT_TRUE (SingleInstance::decode (message.getData(), message.getSize(), decoded));
    EXPECT_EQ (decoded, arguments);

    // No arguments give the bare 8-byte header. decoded still holds the five from above, so this
    // also shows that decode() clears old content.
    ASSERT_TRUE (SingleInstance::decode (SingleInstance::encode ({}).getData(), 8, decoded));
    EXPECT_TRUE (decoded.isEmpty());

    // Gives a fresh copy for each case, so that one case's damage does not carry over into the
    // next.
    const auto bytes = [&] {
        return std::vector<juce::uint8> (static_cast<const juce::uint8*> (message.getData()),
                                         static_cast<const juce::uint8*> (message.getData()) + message.getSize());
    };

    struct Case
    {
        const char* what;
        std::function<void (std::vector<juce::uint8>&)> spoil;
    };

    // The offsets follow the layout: magic in bytes 0 to 3, payload size in 4 to 7, lowest byte
    // first, then for each argument a 4-byte length and its text. The first argument has 22 bytes,
    // so 0x10 in byte 11 turns its length 0x16 into 0x10000016. Its text starts at byte 12, where
    // 0xff can never be valid UTF-8.
    const Case cases[] = {
        { "cut short", [] (auto& b) { b.resize (b.size() - 1); } },
        { "header only half", [] (auto& b) { b.resize (5); } },
        { "wrong magic", [] (auto& b) { b[0] = 'X'; } },
        { "payload size too large", [] (auto& b) { b[4] += 1; } },
        { "payload size beyond the cap", [] (auto& b) { b[7] = 0x7f; } },
        { "trailing byte", [] (auto& b) { b.push_back (0); } },
        { "argument longer than the payload", [] (auto& b) { b[8 + 3] = 0x10; } },
        { "invalid UTF-8", [] (auto& b) { b[12] = 0xff; } },
        { "embedded NUL", [] (auto& b) { b[13] = 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto b = bytes();
        c.spoil (b);
        EXPECT_FALSE (SingleInstance::decode (b.data(), b.size(), decoded));
    }

    juce::StringArray many;

    // The <= makes one argument more than the limit, the smallest count that has to be refused.
    for (int i = 0; i <= SingleInstance::maxArguments; ++i)
        many.add ("a");

    const auto tooMany = SingleInstance::encode (many);
    EXPECT_FALSE (SingleInstance::decode (tooMany.getData(), tooMany.getSize(), decoded));
}

TEST_F (SingleInstanceTest, ASecondInstanceHandsOverItsArgumentsExactly)
{
    // Made before "run" exists: only start() needs the folder, not the constructor.
    Receiver first (privateFolder());
    ASSERT_TRUE (folder.file ("run").createDirectory());
    ASSERT_EQ (first.instance.start ({ "first" }), Outcome::running);
    ASSERT_TRUE (first.instance.isListening());

    const juce::StringArray arguments { "/music/a b/\"c\" d.wav", juce::String (juce::CharPointer_UTF8 ("/\xc3\xa9t\xc3\xa9/\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.ogg")), "relative.mp3" };
    SingleInstance second (privateFolder());
    EXPECT_EQ (second.start (arguments), Outcome::handedOver);
    EXPECT_FALSE (second.isListening());

    // The second start() returned while this thread pumped no messages, so the acknowledgement
    // does not wait for the callback. The arguments arrive only now.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.received.size() == 1; }, 5000));
    EXPECT_EQ (first.received[0], arguments);
}

TEST_F (SingleInstanceTest, APeerOfAnotherUserIsRefused)
{
    ASSERT_EQ (::getuid(), 0u) << "needs root to act as another user";
    ASSERT_TRUE (folder.file ("run").createDirectory());
    Receiver first (privateFolder());
    ASSERT_EQ (first.instance.start ({}), Outcome::running);

    // Opened up after the start, so that the other user reaches the socket at all.
    ::chmod (privateFolder().getFullPathName().toRawUTF8(), 0755);
    ::chmod (folder.file ("run").getFullPathName().toRawUTF8(), 0755);
    ::chmod (folder.get().getFullPathName().toRawUTF8(), 0755);
    ::chmod (socketOf (privateFolder()).getFullPathName().toRawUTF8(), 0777);

    const auto message = SingleInstance::encode ({ "/music/x.wav" });
    const pid_t child = ::fork();

    if (child == 0)
    {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (3);

        const int fd = connectTo (privateFolder());

        if (fd < 0)
            ::_exit (2);

        // The listener may already have closed the connection, so a failed send is no error here.
        // MSG_NOSIGNAL keeps SIGPIPE from killing the child, which would then have no exit code to
        // check.
        [[maybe_unused]] auto sent = ::send (fd, message.getData(), message.getSize(), MSG_NOSIGNAL);
        ::_exit (answerTo (fd, 3000).empty() ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "2: could not connect, 1: was acknowledged";

    // A message taken by mistake would be delivered only by the message loop, so without this wait
    // the empty list would prove nothing.
    pumpMessagesFor (300);
    EXPECT_TRUE (first.received.empty());

    // The same message from our own user is taken.
    EXPECT_TRUE (SingleInstance::send (privateFolder(), { "/music/x.wav" }, 3000));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.received.size() == 1; }, 5000));
}

TEST_F (SingleInstanceTest, GarbageOversizedAndSilentPeersAreDroppedAndTheListenerCarriesOn)
{
    ASSERT_TRUE (folder.file ("run").createDirectory());
    Receiver first (privateFolder());
    ASSERT_EQ (first.instance.start ({}), Outcome::running);

    {
        const int fd = connectTo (privateFolder());
        ASSERT_GE (fd, 0);
        const std::string garbage = "GET / HTTP/1.0\r\n\r\n";
        ::send (fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
        EXPECT_EQ (answerTo (fd, 3000), "");
        ::close (fd);
    }
    {
        // A header announcing 256 MiB: refused at once, without reading or allocating it.
        const int fd = connectTo (privateFolder());
        ASSERT_GE (fd, 0);
        const juce::uint8 header[] = { 'O', 'V', 'R', '1', 0, 0, 0, 0x10 };
        ::send (fd, header, sizeof (header), MSG_NOSIGNAL);
        // The time matters as much as the answer: a listener waiting for the announced bytes would
        // also give an empty string, but only later.
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (answerTo (fd, 3000), "");
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
        ::close (fd);
    }

    // The text alone fills the payload limit, and its 4-byte length puts the message over it.
    EXPECT_FALSE (SingleInstance::send (privateFolder(), { juce::String::repeatedString ("x", (int) SingleInstance::maxPayloadBytes) }, 3000));

    {
        // A peer that connects and says nothing is cut off after the read time-out, and a
        // launch queued behind it still gets through within its own time-out.
        const int silent = connectTo (privateFolder());
        ASSERT_GE (silent, 0);
        SingleInstance second (privateFolder());
        EXPECT_EQ (second.start ({ "/after/the/silent/one" }), Outcome::handedOver);
        EXPECT_EQ (answerTo (silent, 100), "");
        ::close (silent);
    }

    // These are the first messages pumped in this test, so a count of one also shows that none of
    // the refused peers left anything in the queue.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.received.size() == 1; }, 5000));
    EXPECT_EQ (first.received[0], juce::StringArray ("/after/the/silent/one"));
}

TEST_F (SingleInstanceTest, AStaleSocketFromAKilledInstanceDoesNotStopTheNextStart)
{
    ASSERT_TRUE (folder.file ("run").createDirectory());
    ASSERT_TRUE (ovrinplayer::platform::makePrivateFolder (privateFolder()));

    // What a killed instance leaves: the lock file and a bound socket file nobody listens on.
    ASSERT_TRUE (privateFolder().getChildFile ("lock").replaceWithText (""));
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = socketOf (privateFolder()).getFullPathName().toStdString();
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        // bind creates the socket file and close does not remove it, so a later connect finds the
        // file but no listener.
        ASSERT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (fd);
    }
    ASSERT_TRUE (socketOf (privateFolder()).exists());

    Receiver next (privateFolder());
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_EQ (next.instance.start ({}), Outcome::running);
    // A dead socket has to be recognised at once, not waited on as if a busy instance were behind
    // it.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_TRUE (SingleInstance::send (privateFolder(), { "/x" }, 3000));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return next.received.size() == 1; }, 5000));
}

TEST_F (SingleInstanceTest, OfTwoStartingAtOnceExactlyOneRuns)
{
    ASSERT_TRUE (folder.file ("run").createDirectory());

    // Which thread wins depends on timing, so one round proves little. Both Receivers go at the
    // end of a round, and the next one starts in the folder they leave behind.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        Receiver a (privateFolder()), b (privateFolder());
        std::atomic<int> ready { 0 };
        Outcome outcomeA {}, outcomeB {};

        auto race = [&] (Receiver& r, Outcome& outcome, const char* name) {
            ++ready;

            // Spins instead of sleeping, so that both threads leave the loop as close together as
            // possible.
            while (ready.load() < 2)
            {
            }

            outcome = r.instance.start ({ name });
        };

        std::thread ta ([&] { race (a, outcomeA, "/a"); });
        std::thread tb ([&] { race (b, outcomeB, "/b"); });
        ta.join();
        tb.join();

        const bool aRuns = outcomeA == Outcome::running;
        // Different outcomes rule out two running instances as well as two hand-overs. The next
        // check rules out a loser that merely failed.
        ASSERT_NE (outcomeA, outcomeB);
        ASSERT_EQ (aRuns ? outcomeB : outcomeA, Outcome::handedOver);

        // The winner must hold the other one's argument: if a runs, it has received "/b", and its
        // own "/a" is not delivered to itself.
        auto& winner = aRuns ? a : b;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return winner.received.size() == 1; }, 5000));
        EXPECT_EQ (winner.received[0], juce::StringArray (aRuns ? "/b" : "/a"));
    }
}

TEST_F (SingleInstanceTest, AQuittingInstanceTakesNoMoreAndTheNextLaunchRunsOnceItIsGone)
{
    ASSERT_TRUE (folder.file ("run").createDirectory());
    // On the heap, so that the instance can be destroyed in the middle of the test, from another
    // thread.
    auto first = std::make_unique<Receiver> (privateFolder());
    ASSERT_EQ (first->instance.start ({}), Outcome::running);

    // Acknowledged just before the quit, while the message loop no longer runs: still there to take.
    EXPECT_TRUE (SingleInstance::send (privateFolder(), { "/acknowledged.wav" }, 3000));
    first->instance.stopListening();
    EXPECT_FALSE (socketOf (privateFolder()).exists());
    // What was acknowledged has to be taken over here, since its sender believes it delivered and
    // will not try again.
    const auto undelivered = first->instance.takeUndelivered();
    ASSERT_EQ (undelivered.size(), 1u);
    EXPECT_EQ (undelivered[0], juce::StringArray ("/acknowledged.wav"));
    // Gives a late delivery the chance to show itself: what takeUndelivered() returned must not
    // reach the callback as well.
    pumpMessagesFor (100);
    EXPECT_TRUE (first->received.empty());

    // The old instance no longer listens but still exists, so this launch can neither hand over
    // nor run, and gives up after its 300 ms.
    SingleInstance tooEarly (privateFolder());
    EXPECT_EQ (tooEarly.start ({ "/x" }, 300), Outcome::failed);

    // It keeps trying while the old one is still there, and runs when the lock comes free.
    std::thread ender ([&] {
        juce::Thread::sleep (300);
        first.reset();
    });
    SingleInstance next (privateFolder());
    // The old instance goes after about 300 ms, well within the 5000 allowed, so this start has to
    // succeed on a later try and not on its first.
    EXPECT_EQ (next.start ({ "/x" }, 5000), Outcome::running);
    // The thread uses first by reference, so it must end before the test's variables go. A
    // std::thread destroyed without a join would also terminate the program.
    ender.join();
}
} // namespace
