#include "DesktopOpen.h"
#include "AudioClientName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace ovrinplayer::platform
{
namespace
{
    juce::File findOnPath (const juce::String& program)
    {
        juce::StringArray folders;
        folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", "");

        for (const auto& folder : folders)
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && candidate.hasReadAccess() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }
} // namespace

bool openOnDesktop (const juce::String& target)
{
    if (target.isEmpty())
        return false;

    const auto opener = findOnPath ("xdg-open");

    if (opener == juce::File())
        return false;

    // Everything the child needs is made before forking: between fork and exec a threaded
    // process may only make async-signal-safe calls.
    const std::string program = opener.getFullPathName().toStdString();
    const std::string argument = target.toStdString();
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };
    auto environment = childEnvironment();
    const auto envp = environmentPointers (environment);
    int ready[2];

    if (::pipe (ready) != 0)
        return false;

    const auto child = ::fork();

    if (child < 0)
    {
        ::close (ready[0]);
        ::close (ready[1]);
        return false;
    }

    if (child == 0)
    {
        // The grandchild runs the opener and is adopted by init, so no one has to reap it; it
        // reports a failed exec through the pipe, which closes on a successful one.
        ::close (ready[0]);
        ::setsid();

        const auto grandchild = ::fork();

        if (grandchild == 0)
        {
            ::fcntl (ready[1], F_SETFD, FD_CLOEXEC);
            ::execve (argv[0], argv.data(), envp.data());
            const char failed = 1;
            [[maybe_unused]] const auto written = ::write (ready[1], &failed, 1);
            ::_exit (127);
        }

        ::_exit (grandchild < 0 ? 1 : 0);
    }

    ::close (ready[1]);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    char failed = 0;
    ssize_t got;
    while ((got = ::read (ready[0], &failed, 1)) < 0 && errno == EINTR)
    {
    }
    ::close (ready[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}
} // namespace ovrinplayer::platform
