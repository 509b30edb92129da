#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace ovrinplayer
{
/** Keeps a device manager on the system's default output: it opens the default at the start
    (trying the other device types when the first cannot open it), moves to a new default when the
    manager announces a change or a periodic check finds one, closes the device after ten quiet
    seconds and reopens it when playback is asked for. Message thread only, but for hasNoDevice().
*/
class DefaultDeviceFollower : private juce::ChangeListener
{
public:
    /** With following disabled nothing is ever opened and every call does nothing. */
    DefaultDeviceFollower (juce::AudioDeviceManager& manager, bool enabled);
    ~DefaultDeviceFollower() override;

    /** Opens the default output of the first device type that can open one. */
    void openDefault();
    /** Switches to the default output device when the open one is not it; unforced, a switch
        that failed before is not tried again.
    */
    void follow (bool force);
    /** Reopens the device closed for silence. */
    void wake();
    /** The periodic forced check and the idle close; true when this call closed the device. */
    bool housekeeping (bool audible);
    /** No further opening, switching or closing; the owner closes the device itself. */
    void stop();

    bool isEnabled() const noexcept { return enabled && ! stopped; }
    bool isIdleClosed() const noexcept { return idleClosed; }
    /** No output device is open (closed for silence is not missing). */
    bool hasNoDevice() const noexcept { return noDevice.load(); }

private:
    friend struct EngineProbe;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool openAnyDefaultOutput();
    bool hasOpenDevice() const;

    juce::AudioDeviceManager& manager;
    const bool enabled;
    std::atomic<bool> noDevice { false };
    bool idleClosed = false, checkBusy = false, lastSwitchFailed = false, stopped = false, deviceHasRun = false;
    juce::uint32 lastActiveMs = 0, lastCheckMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultDeviceFollower)
};
} // namespace ovrinplayer
