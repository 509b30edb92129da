#include "DefaultDeviceFollower.h"

namespace ovrinplayer
{
namespace
{
    juce::uint32 nowMs()
    {
        return juce::Time::getMillisecondCounter();
    }
} // namespace

DefaultDeviceFollower::DefaultDeviceFollower (juce::AudioDeviceManager& m, bool enable)
    : manager (m)
    , enabled (enable)
{
    lastActiveMs = lastCheckMs = nowMs();

    if (enabled)
        manager.addChangeListener (this);
}

DefaultDeviceFollower::~DefaultDeviceFollower()
{
    stop();
}

void DefaultDeviceFollower::stop()
{
    stopped = true;
    manager.removeChangeListener (this);
}

void DefaultDeviceFollower::openDefault()
{
    if (! isEnabled())
        return;

    const auto error = manager.initialiseWithDefaultDevices (0, 2);

    // The first device type that lists devices is not always one that can open them (ALSA's
    // "default" without a sound card while a JACK server runs), so try the others' defaults.
    if (error.isNotEmpty() || ! hasOpenDevice())
        openAnyDefaultOutput();

    noDevice = ! hasOpenDevice();
    deviceHasRun = ! noDevice;
}

bool DefaultDeviceFollower::hasOpenDevice() const
{
    return manager.getCurrentAudioDevice() != nullptr;
}

bool DefaultDeviceFollower::openAnyDefaultOutput()
{
    const auto tried = manager.getCurrentAudioDeviceType();

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == tried || type->getDeviceNames (false).isEmpty())
            continue;

        manager.setCurrentAudioDeviceType (type->getTypeName(), true);

        if (hasOpenDevice())
            return true;
    }

    return hasOpenDevice();
}

void DefaultDeviceFollower::follow (bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isEnabled() || idleClosed || checkBusy || (lastSwitchFailed && ! force))
        return;

    checkBusy = true;
    const juce::ScopeGuard clearBusy { [this] { checkBusy = false; } };

    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
    {
        noDevice = true;
        return;
    }

    const auto names = type->getDeviceNames (false);
    const auto index = std::max (type->getDefaultDeviceIndex (false), 0);
    const auto defaultName = index < names.size() ? names[index] : juce::String();
    auto* device = manager.getCurrentAudioDevice();

    if (device != nullptr && device->isOpen() && device->isPlaying()
        && (defaultName.isEmpty() || defaultName == device->getName()))
    {
        lastSwitchFailed = false;
    }
    else if (defaultName.isNotEmpty())
    {
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = defaultName;
        setup.useDefaultOutputChannels = true;
        const auto error = manager.setAudioDeviceSetup (setup, true);
        lastSwitchFailed = error.isNotEmpty() || ! hasOpenDevice();
    }

    // Other types are tried while no device has run yet, or when this type has no default at all.
    // Once one has run, a default that fails to open stays the one to retry, with no device
    // meanwhile: another type would reopen whatever it last had, and the next check would close
    // that again for the default, over and over.
    if (! hasOpenDevice() && (defaultName.isEmpty() || ! deviceHasRun) && openAnyDefaultOutput())
        lastSwitchFailed = false;

    deviceHasRun = deviceHasRun || hasOpenDevice();
    noDevice = ! hasOpenDevice();
}

void DefaultDeviceFollower::changeListenerCallback (juce::ChangeBroadcaster*)
{
    follow (false);
}

void DefaultDeviceFollower::wake()
{
    if (! isEnabled())
        return;

    JUCE_ASSERT_MESSAGE_THREAD
    lastActiveMs = nowMs();

    if (idleClosed)
    {
        idleClosed = false;
        lastSwitchFailed = false;
        follow (true);

        if (! hasOpenDevice())
            manager.restartLastAudioDevice();
    }

    noDevice = ! hasOpenDevice();
}

bool DefaultDeviceFollower::housekeeping (bool audible)
{
    if (! isEnabled())
        return false;

    JUCE_ASSERT_MESSAGE_THREAD
    const auto now = nowMs();

    if (now - lastCheckMs > 2000)
    {
        lastCheckMs = now;
        follow (true);
    }

    if (audible)
    {
        lastActiveMs = now;
        return false;
    }

    if (idleClosed || now - lastActiveMs <= 10000 || ! hasOpenDevice())
        return false;

    // Closed for silence is not missing: noDevice stays false, or the screen would ask for speakers.
    idleClosed = true;
    manager.closeAudioDevice();
    return true;
}
} // namespace ovrinplayer
