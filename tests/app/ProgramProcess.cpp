/*
 * Starts a command through fork and execve, then follows the child by its pid. The constructor
 * builds the arguments and the merged environment, and every wait goes through reap(), which
 * stores the exit status and sets ended. Once ended is set the system may give the pid to another
 * process, so signals are sent only while it is unset.
 */
#include "ProgramProcess.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ovrintest
{
ProgramProcess::ProgramProcess (const juce::StringArray& command,
                                const std::map<juce::String, juce::String>& environment,
                                const juce::File& workingDirectory,
                                const juce::File& output)
    : outputFile (output)
{
    // Everything the child needs is built before the fork: it only calls async-signal-safe functions.
    std::vector<std::string> arguments, variables;

    for (const auto& c : command)
        arguments.push_back (c.toStdString());

    for (char** e = environ; *e != nullptr; ++e)
    {
        const auto entry = juce::String::fromUTF8 (*e);

        // A name in the map drops the inherited entry even if its new value is empty, so { "HOME",
        // "" } leaves the child without HOME.
        if (environment.count (entry.upToFirstOccurrenceOf ("=", false, false)) == 0)
            variables.push_back (*e);
    }

    for (const auto& [name, value] : environment)
        if (value.isNotEmpty())
            variables.push_back ((name + "=" + value).toStdString());

    // These point into the strings above, so arguments and variables must not change from here on.
    std::vector<char*> argv, envp;

    for (auto& a : arguments)
        argv.push_back (a.data());

    for (auto& v : variables)
        envp.push_back (v.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    const auto directory = workingDirectory.getFullPathName().toStdString();
    const auto outputPath = output.getFullPathName().toStdString();

    pid = ::fork();

    if (pid == 0)
    {
        const int fd = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int devNull = ::open ("/dev/null", O_RDONLY);

        // The parent still sees started() as true; the failure shows only as exit code 127.
        if (fd < 0 || devNull < 0 || ::chdir (directory.c_str()) != 0)
            ::_exit (127);

        ::dup2 (devNull, 0);
        ::dup2 (fd, 1);
        ::dup2 (fd, 2);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }
}

ProgramProcess::~ProgramProcess()
{
    if (pid > 0 && ! ended)
    {
        ::kill (pid, SIGKILL);
        reap (true);
    }
}

bool ProgramProcess::reap (bool block)
{
    if (pid <= 0 || ended)
        return ended;

    // With WNOHANG the result is 0 while the child runs, which leaves ended unset.
    const auto r = ::waitpid (pid, &status, block ? 0 : WNOHANG);

    if (r == pid)
        ended = true;

    return ended;
}

bool ProgramProcess::isRunning()
{
    return pid > 0 && ! reap (false);
}

void ProgramProcess::sendSignal (int signalNumber)
{
    if (pid > 0 && ! ended)
        ::kill (pid, signalNumber);
}

int ProgramProcess::waitForExit (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! reap (false))
    {
        if (pid <= 0)
            return -2;

        // The signed difference survives the counter's wrap: end 5 and now 0xfffffffb give 10 ms
        // left.
        if ((juce::int32) (end - juce::Time::getMillisecondCounter()) <= 0)
            return -1;

        juce::Thread::sleep (10);
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : -2;
}
} // namespace ovrintest
