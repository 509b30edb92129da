#pragma once

#include <string>
#include <vector>

namespace ovrinplayer::platform
{
/** Names the program's streams on a sound server reached through ALSA (PulseAudio, or PipeWire's
    PulseAudio service): its plug-in would call every program "ALSA plug-in [binary]". The names
    travel in the environment, so they are set only where the user has set none, and kept from
    the programs this one starts (the file manager, an installer), whose streams are their own.
    Call before the audio device opens, while only one thread runs.
*/
void nameAudioClients (const char* applicationName, const char* iconName);

/** The environment for a program started from this one: this process's own, less the names
    that nameAudioClients set. */
std::vector<std::string> childEnvironment();

/** Pointers into an environment, ending with the null pointer that exec and spawn expect. */
std::vector<char*> environmentPointers (std::vector<std::string>& environment);
} // namespace ovrinplayer::platform
