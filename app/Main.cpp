#include "app/App.h"
#include "platform/AudioClientName.h"

namespace
{
// Before main, while no other thread can read the environment as it changes, and before
// anything opens the audio device.
[[maybe_unused]] const bool audioClientsNamed = [] {
    ovrinplayer::platform::nameAudioClients ("Ovrin Music Player", "ovrin-music-player");
    return true;
}();
} // namespace

START_JUCE_APPLICATION (ovrinplayer::App)
