// The engine following the default output device, on device types of the test's own whose
// devices only open, start and stop, and whose default can be changed and made to fail.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace ovrinplayer;
using namespace ovrintest;

namespace
{
/** What a test controls of one device type: its devices, its default, which devices refuse to
    open, and how often one was made and asked to open.
*/
struct FakeOutputs
{
    juce::StringArray names;
    int defaultIndex = 0;
    juce::StringArray failing;
    int creates = 0, opens = 0;
    std::function<void()> onNextOpen; // runs inside the next open
};

class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (const juce::String& deviceName, const juce::String& deviceType, std::shared_ptr<FakeOutputs> outputs)
        : juce::AudioIODevice (deviceName, deviceType)
        , state (std::move (outputs))
    {
    }

    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        ++state->opens;
        const auto refuses = state->failing.contains (getName());

        if (auto hook = std::exchange (state->onNextOpen, nullptr))
        {
            // The hook may have the device manager delete this very device.
            const std::weak_ptr<bool> stillHere = alive;
            hook();

            if (stillHere.expired())
                return "Deleted while opening";
        }

        if (refuses)
            return "The device is in use";

        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (opened && newCallback != nullptr && callback == nullptr)
        {
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }

    void stop() override
    {
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::shared_ptr<FakeOutputs> state;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::BigInteger activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (const juce::String& name, std::shared_ptr<FakeOutputs> outputs)
        : juce::AudioIODeviceType (name)
        , state (std::move (outputs))
    {
    }

    /** Tells the device manager that the devices or the default changed, as the system does. */
    void announceChange() { callDeviceChangeListeners(); }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : state->names; }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : state->defaultIndex; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return device == nullptr || asInput ? -1 : state->names.indexOf (device->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String&) override
    {
        if (! state->names.contains (outputDeviceName))
            return nullptr;

        ++state->creates;
        return std::make_unique<FakeDevice> (outputDeviceName, getTypeName(), state).release();
    }

private:
    std::shared_ptr<FakeOutputs> state;
};

class EngineDeviceFollowing : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv ("JACK_NO_START_SERVER", "1", 0);
        ensureMessageThread();

        // The engine opens the machine's default output before the test's types replace the
        // machine's, so it is kept from the audio server: the server's client library cancels its
        // threads on a close, which a busy machine can catch mid-cycle, hanging or ending the test.
        if (const auto* server = std::getenv ("JACK_DEFAULT_SERVER"))
            savedServer = server;

        setenv ("JACK_DEFAULT_SERVER", "ovrin-no-server-for-these-tests", 1);
        engine = std::make_unique<Engine> (true);
        auto& manager = engine->getDeviceManager();
        manager.closeAudioDevice();

        outputs->names = { "Speakers", "Headset" };
        other->names = { "Elsewhere" };
        other->failing = other->names;

        auto ownType = std::make_unique<FakeDeviceType> ("Test outputs", outputs);
        auto otherType = std::make_unique<FakeDeviceType> ("Other outputs", other);
        type = ownType.get();
        manager.addAudioDeviceType (std::move (ownType));
        manager.addAudioDeviceType (std::move (otherType));

        // Only the test's types remain, so that no device of the machine takes part.
        std::vector<juce::AudioIODeviceType*> machineTypes;

        for (auto* t : manager.getAvailableDeviceTypes())
            if (! t->getTypeName().endsWith (" outputs"))
                machineTypes.push_back (t);

        for (auto* t : machineTypes)
            manager.removeAudioDeviceType (t);

        manager.setCurrentAudioDeviceType ("Test outputs", true);
        engine->followDefaultDevice (true);
        drainMessages();
        engine->wakeDevice(); // the tests stay well inside the ten quiet seconds before an idle close

        ASSERT_EQ (currentName(), "Speakers");
        ASSERT_TRUE (engine->isPrepared());
        ASSERT_FALSE (engine->hasNoDevice());
    }

    void TearDown() override
    {
        engine.reset();

        if (savedServer)
            setenv ("JACK_DEFAULT_SERVER", savedServer->c_str(), 1);
        else
            unsetenv ("JACK_DEFAULT_SERVER");
    }

    juce::String currentName()
    {
        auto* device = engine->getDeviceManager().getCurrentAudioDevice();
        return device != nullptr ? device->getName() : juce::String();
    }

    /** Runs the posted calls, the device manager's change notices among them, with the owner's
        periodic housekeeping, until the condition holds.
    */
    bool followUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return pumpMessagesUntil (
            [&] {
                engine->housekeeping();
                return condition();
            },
            timeoutMs);
    }

    /** Lets the notices of the last change arrive, with no housekeeping. Posted calls run in
        order, so each marker follows everything posted before it, and each round catches the
        calls that the previous round's calls posted.
    */
    static void drainMessages()
    {
        for (int round = 0; round < 4; ++round)
        {
            auto reached = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([reached] { *reached = true; });
            ASSERT_TRUE (pumpMessagesUntil ([reached] { return *reached; }, 10000));
        }
    }

    std::shared_ptr<FakeOutputs> outputs = std::make_shared<FakeOutputs>();
    std::shared_ptr<FakeOutputs> other = std::make_shared<FakeOutputs>();
    FakeDeviceType* type = nullptr; // owned by the engine's device manager
    std::unique_ptr<Engine> engine;
    std::optional<std::string> savedServer;
};
} // namespace

TEST_F (EngineDeviceFollowing, MovesToANewDefaultDevice)
{
    // The device manager's notice moves the output at once, without waiting for a forced check.
    outputs->defaultIndex = 1;
    type->announceChange();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return currentName() == "Headset"; }, 2000));
    EXPECT_TRUE (engine->isPrepared());
    EXPECT_FALSE (engine->hasNoDevice());
    drainMessages();

    // A change that nobody announces is taken up by the next forced check of the housekeeping.
    outputs->defaultIndex = 0;
    drainMessages();
    EXPECT_EQ (currentName(), "Headset");
    ASSERT_TRUE (followUntil ([&] { return currentName() == "Speakers"; }, 4000));
    EXPECT_TRUE (engine->isPrepared());
    EXPECT_FALSE (engine->hasNoDevice());
}

TEST_F (EngineDeviceFollowing, FailedSwitchLeavesNoDeviceAndOnlyForcedChecksRetry)
{
    outputs->failing = { "Headset" };
    outputs->defaultIndex = 1;
    type->announceChange();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine->hasNoDevice(); }, 2000));
    EXPECT_EQ (currentName(), "");
    EXPECT_FALSE (engine->isPrepared());
    drainMessages();

    // It stays with its own type and that type's default, rather than trying the other type,
    // which would bring back whatever device it had last and close it again at the next check.
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDeviceType(), "Test outputs");

    // Forced checks try again and keep the no-output state while the device still refuses.
    auto opens = outputs->opens;
    ASSERT_TRUE (followUntil ([&] { return outputs->opens > opens; }, 4000));
    EXPECT_TRUE (engine->hasNoDevice());
    drainMessages();

    // A notice makes no attempt, even with the device willing now...
    outputs->failing.clear();
    opens = outputs->opens;
    type->announceChange();
    drainMessages();
    EXPECT_EQ (outputs->opens, opens);
    EXPECT_TRUE (engine->hasNoDevice());

    // ...the next forced check opens it.
    ASSERT_TRUE (followUntil ([&] { return ! engine->hasNoDevice(); }, 4000));
    EXPECT_EQ (currentName(), "Headset");
    EXPECT_TRUE (engine->isPrepared());
}

TEST_F (EngineDeviceFollowing, ChangeNoticeDuringACheckIsIgnored)
{
    // While the switch to the headset opens it, the default moves back and the notice of that
    // arrives: it is ignored, the switch under way completes, and the new default is taken up
    // afterwards.
    outputs->onNextOpen = [this] {
        outputs->defaultIndex = 0;
        engine->getDeviceManager().sendSynchronousChangeMessage();
    };

    outputs->defaultIndex = 1;
    const auto creates = outputs->creates;
    engine->followDefaultDevice (false);

    EXPECT_EQ (outputs->creates, creates + 1);
    EXPECT_EQ (currentName(), "Headset");
    EXPECT_TRUE (engine->isPrepared());
    EXPECT_FALSE (engine->hasNoDevice());

    ASSERT_TRUE (followUntil ([&] { return currentName() == "Speakers"; }, 4000));
    EXPECT_FALSE (engine->hasNoDevice());
}
