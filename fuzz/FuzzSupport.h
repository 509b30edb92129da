#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace ovrinfuzz
{
/** Stops the run with a report when a property of a result does not hold. */
inline void check (bool holds, const char* what)
{
    if (! holds)
    {
        std::fprintf (stderr, "property failed: %s\n", what);
        std::abort();
    }
}

/** Writes the input to this process's own file with the given extension, reused for every input,
    because the code under test reads from disk. The folder goes when the process ends normally.
*/
inline juce::File writeInputFile (const uint8_t* data, size_t size, const char* extension)
{
    struct Folder
    {
        // In memory where the system offers it: rewriting a file on disk for every input, with
        // its blocks discarded each time, made the file targets several times slower.
        static juce::File base()
        {
            const juce::File shared ("/dev/shm");
            return shared.isDirectory() && shared.hasWriteAccess() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
        }

        Folder()
            : dir (base().getChildFile ("ovrin-fuzz-" + juce::String ((int) getpid())))
        {
            dir.createDirectory();
        }

        ~Folder() { dir.deleteRecursively(); }

        juce::File dir;
    };

    static Folder folder;
    auto file = folder.dir.getChildFile (juce::String ("input") + extension);

    // Plain stdio: the framework's file replacement deletes the file for an empty input.
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    check (out != nullptr, "the input file can be written");

    if (size > 0)
        std::fwrite (data, 1, size, out);

    std::fclose (out);
    return file;
}
} // namespace ovrinfuzz
