#include "AudioClientName.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace ovrinplayer::platform
{
namespace
{
    std::mutex setNamesLock;

    // Made on first use: the program names its clients from a static initialiser of its own, which
    // may run before this file's, whose vector would then start empty again over the names.
    std::vector<std::string>& setNames()
    {
        static std::vector<std::string> names;
        return names;
    }

    void setUnlessSet (const char* name, const char* value)
    {
        if (std::getenv (name) != nullptr)
            return;

        ::setenv (name, value, 0);
        setNames().emplace_back (name);
    }
} // namespace

void nameAudioClients (const char* applicationName, const char* iconName)
{
    const std::lock_guard<std::mutex> sl (setNamesLock);

    // The plug-in names its connection itself; only an override replaces that name.
    setUnlessSet ("PULSE_PROP_OVERRIDE_application.name", applicationName);
    setUnlessSet ("PULSE_PROP_OVERRIDE_application.icon_name", iconName);
    setUnlessSet ("PULSE_PROP_media.role", "music");
}

std::vector<std::string> childEnvironment()
{
    const std::lock_guard<std::mutex> sl (setNamesLock);
    std::vector<std::string> result;

    for (auto** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const char* equals = std::strchr (*entry, '=');
        const auto nameLength = equals != nullptr ? (size_t) (equals - *entry) : std::strlen (*entry);
        bool ours = false;

        for (const auto& name : setNames())
            ours = ours || (name.size() == nameLength && std::strncmp (*entry, name.c_str(), nameLength) == 0);

        if (! ours)
            result.emplace_back (*entry);
    }

    return result;
}

std::vector<char*> environmentPointers (std::vector<std::string>& environment)
{
    std::vector<char*> pointers;
    pointers.reserve (environment.size() + 1);

    for (auto& entry : environment)
        pointers.push_back (entry.data());

    pointers.push_back (nullptr);
    return pointers;
}
} // namespace ovrinplayer::platform
