// The real program, built with the tests' own update key and server address, run from the
// package's folder against an https server of the test's own, and driven to an installed update
// as a user would. Each run gets private mounts and a private loopback network (which needs
// root), so the package's folder, the certificate store and the server's port are its own.

#include "ProgramProcess.h"
#include "VirtualDisplay.h"
#include "app/App.h"
#include "app/Root.h"
#include "support/MessagePump.h"
#include "support/TestMaterial.h"
#include "updater/TestKey.h"
#include "updater/UpdateManifest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace ovrinplayer;
using namespace ovrintest;

const juce::String updateBaseUrl = OVRIN_E2E_BASE_URL;
const juce::String newVersion = "0.1.3";
const juce::String finalMessage = "Updated to 0.1.3! Restart Ovrin Music Player to use it.";

// Where things are on the faceplate and on the 560 x 300 card centred in 1280 x 636.
const juce::Rectangle<int> linkArea { 834, 17, 148, 22 };
const juce::Rectangle<int> cardTitleArea { 360, 176, 560, 40 };
const juce::Rectangle<int> statusArea { 390, 408, 256, 36 };
const juce::Rectangle<int> closeArea { 780, 408, 110, 36 };
const juce::Point<int> installButton { 830, 426 };

int run (const juce::StringArray& command, juce::String* output = nullptr)
{
    juce::ChildProcess p;

    if (! p.start (command))
        return -1;

    const auto text = p.readAllProcessOutput();

    if (output != nullptr)
        *output = text;

    p.waitForProcessToFinish (30000);
    return (int) p.getExitCode();
}

/** True when both pictures show the same thing: at most a few pixels apart by more than
    anti-aliasing noise. */
bool samePicture (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            if (std::abs (p.getRed() - q.getRed()) > 24 || std::abs (p.getGreen() - q.getGreen()) > 24
                || std::abs (p.getBlue() - q.getBlue()) > 24)
                ++differing;
        }

    return differing * 100 <= a.getWidth() * a.getHeight();
}

class UpdateEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureMessageThread();

        if (geteuid() != 0 || run ({ "unshare", "--mount", "--net", "true" }) != 0)
            GTEST_SKIP() << "private mounts and networks need root";

        for (auto name : { "cfg", "home", "run", "server/plugins", "trust", "reference" })
            ASSERT_TRUE (folder.file (name).createDirectory());

        // The server's certificate, trusted only where a run puts it into the store.
        juce::String output;
        ASSERT_EQ (run ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", folder.file ("key.pem").getFullPathName(), "-out", folder.file ("trust/cert.pem").getFullPathName(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1" },
                        &output),
                   0)
            << output;

        // The release: an installer that notes how it was started.
        const auto installer = folder.file ("server/plugins/ovrin-setup-0.1.3.sh");
        ASSERT_TRUE (installer.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + folder.file ("installed.txt").getFullPathName() + "'\nexit 0\n", false, false, "\n"));

        ovrin::ManifestResult entry;
        entry.version = newVersion;
        entry.url = updateBaseUrl + installer.getFileName();
        entry.sha256 = juce::SHA256 (installer).toHexString();
        entry.notes = "Faster start.";
        const TestKey key (juce::File (OVRIN_E2E_KEY));
        const auto signature = key.sign (ovrin::signedManifestText ("Ovrin Music Player", entry));

        auto* fields = new juce::DynamicObject();
        fields->setProperty ("version", entry.version);
        fields->setProperty ("url", entry.url);
        fields->setProperty ("sha256", entry.sha256);
        fields->setProperty ("notes", entry.notes);
        fields->setProperty ("signature", juce::Base64::toBase64 (signature.getData(), signature.getSize()));
        ASSERT_TRUE (folder.file ("server/plugins/manifest.json")
                         .replaceWithText ("{\"plugins\": {\"Ovrin Music Player\": " + juce::JSON::toString (juce::var (fields), true) + "}}"));

        // At scale 1, so that the window's pixels are the design's.
        juce::PropertiesFile settings (folder.file ("cfg").getChildFile ("Ovrin Music Player/Ovrin Music Player.settings"), App::settingsOptions());
        settings.setValue ("scale", 1.0);
        settings.setValue ("x", juce::var (0)); // a bare 0 would pick the XmlElement pointer overload
        settings.setValue ("y", juce::var (0));
        ASSERT_TRUE (settings.save());

        ASSERT_TRUE (folder.file ("start.sh").replaceWithText (R"(set -eu
folder=$1
ip link set lo up
mount -t tmpfs -o mode=0755 tmpfs /opt
mkdir -p /opt/ovrin/ovrin-music-player
cp "$2" /opt/ovrin/ovrin-music-player/ovrin-music-player
if [ "$3" = trusted ]; then mount --bind "$folder/trust" /etc/ssl/certs; fi
cd "$folder/server"
openssl s_server -accept 127.0.0.1:8443 -cert "$folder/trust/cert.pem" -key "$folder/key.pem" -WWW -state > "$folder/server-$3.txt" 2>&1 &
until ss -Hltn 'sport = :8443' | grep -q LISTEN; do sleep 0.05; done
exec /opt/ovrin/ovrin-music-player/ovrin-music-player
)",
                                                               false,
                                                               false,
                                                               "\n"));

        x = std::make_unique<VirtualDisplay> (folder.get(), false);
        ASSERT_TRUE (x->isReady()) << folder.file ("xvfb.txt").loadFileAsString();
    }

    /** Starts the player from the package's folder; the server's certificate is in the store
        only when trusted. The private process space ends the server with the player. */
    void launch (bool trusted)
    {
        const auto mode = juce::String (trusted ? "trusted" : "untrusted");
        const auto environment = playerEnvironment (*x, folder.get());
        app = std::make_unique<ProgramProcess> (juce::StringArray { "/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount", "--net", "--propagation", "private", "/bin/bash", folder.file ("start.sh").getFullPathName(), folder.get().getFullPathName(), OVRIN_E2E_PLAYER, mode },
                                                environment,
                                                folder.get(),
                                                folder.file ("player-" + mode + ".txt"));
        window = x->waitForWindow ("Ovrin Music Player", 60000);
        ASSERT_NE (window, 0ul) << app->output();
        ASSERT_TRUE (waitUntil ([this] { return x->clientBounds (window).getWidth() == 1280; }, 10000)) << x->clientBounds (window).toString() << app->output();
    }

    void stop()
    {
        app.reset();
        EXPECT_TRUE (waitUntil ([this] { return x->clientBounds (window).isEmpty(); }, 10000));
        window = 0;
    }

    juce::Image screen (juce::Rectangle<int> designArea)
    {
        return x->grab (designArea + x->clientBounds (window).getPosition());
    }

    juce::Point<int> onScreen (juce::Point<int> designPoint) { return designPoint + x->clientBounds (window).getPosition(); }

    juce::String serverLog (bool trusted) const { return folder.file (trusted ? "server-trusted.txt" : "server-untrusted.txt").loadFileAsString(); }

    TempFolder folder;
    std::unique_ptr<VirtualDisplay> x;
    std::unique_ptr<ProgramProcess> app;
    unsigned long window = 0;
};

TEST_F (UpdateEndToEnd, ASignedNewerReleaseOverHttpsIsOfferedAndInstalled)
{
    // What the faceplate and the card must look like, painted here by the same components.
    Skin skin;
    Player player { folder.file ("reference"), false };
    Root root { player, skin };
    root.setSize (1280, 636);
    const auto noLink = root.createComponentSnapshot (linkArea, true, 1.0f);

    auto& updater = root.getUpdater();
    root.getPanel().addAndMakeVisible (updater.linkButton);
    updater.linkButton.setButtonText ("UPDATE " + newVersion);
    const auto link = root.createComponentSnapshot (linkArea, true, 1.0f);
    ASSERT_FALSE (samePicture (noLink, link));

    updater.setVisible (true);
    updater.toFront (false);
    const auto card = root.createComponentSnapshot (cardTitleArea, true, 1.0f);
    updater.showFinal (finalMessage);
    const auto status = root.createComponentSnapshot (statusArea, true, 1.0f);
    const auto close = root.createComponentSnapshot (closeArea, true, 1.0f);

    // Production trusts only the system's certificates: a server whose certificate is not among
    // them is refused, and nothing is offered.
    ASSERT_NO_FATAL_FAILURE (launch (false));
    // The client closes the connection it would not trust.
    ASSERT_TRUE (waitUntil ([this] { return serverLog (false).contains ("alert read"); }, 30000)) << serverLog (false);
    // Painted, and without the link: a slow start may not have painted the faceplate yet.
    EXPECT_TRUE (waitUntil ([&] { return samePicture (screen (linkArea), noLink); }, 30000));
    stop();

    ASSERT_NO_FATAL_FAILURE (launch (true));
    ASSERT_TRUE (waitUntil ([&] { return samePicture (screen (linkArea), link); }, 30000)) << serverLog (true);

    x->click (onScreen (linkArea.getCentre()));
    ASSERT_TRUE (waitUntil ([&] { return samePicture (screen (cardTitleArea), card); }, 10000));

    x->click (onScreen (installButton));
    ASSERT_TRUE (waitUntil ([this] { return folder.file ("installed.txt").existsAsFile(); }, 30000)) << serverLog (true) << app->output();
    EXPECT_TRUE (waitUntil ([&] { return samePicture (screen (statusArea), status) && samePicture (screen (closeArea), close); }, 10000));
    EXPECT_EQ (folder.file ("installed.txt").loadFileAsString(), "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n");
    EXPECT_FALSE (samePicture (screen (linkArea), link)) << "the link goes once the update is installed";
    stop();
}

} // namespace
