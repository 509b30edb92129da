/*
 * Expands the command-line paths into a list of files, analyses them on several threads and prints
 * one JSON line for each on stdout, while errors, skip notices and the progress bar go to stderr.
 * Workers claim indices from nextFile and, under one lock, store the text in lines and set its
 * flag in ready. The main thread waits for the indices in turn, so the output keeps the input
 * order whichever file finishes first.
 */
#include "AnalyseOptions.h"
#include "FileReport.h"
#include "decoding/AudioFormatSet.h"
#include "platform/FolderWalk.h"
#include "player/FileOrdering.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace ovrinplayer;

namespace
{
juce::Array<juce::File> expandInputs (const juce::StringArray& inputs, SkippedFiles& skipped)
{
    juce::Array<juce::File> files;

    for (auto& input : inputs)
    {
        // An absolute input is used as it stands; a relative one is resolved against the working
        // directory.
        auto file = juce::File::getCurrentWorkingDirectory().getChildFile (input);

        if (file.isDirectory())
            files.addArray (findAudioFiles (file, {}, &skipped));
        else
            files.add (file);
    }

    return files;
}

void reportSkipped (const SkippedFiles& skipped)
{
    if (skipped.notUtf8 == 1)
        std::cerr << "ovrin-analyse: skipped 1 file whose path is not valid UTF-8\n";
    else if (skipped.notUtf8 > 1)
        std::cerr << "ovrin-analyse: skipped " << skipped.notUtf8 << " files whose paths are not valid UTF-8\n";

    if (skipped.lineBreaks == 1)
        std::cerr << "ovrin-analyse: skipped 1 file whose path holds a line break\n";
    else if (skipped.lineBreaks > 1)
        std::cerr << "ovrin-analyse: skipped " << skipped.lineBreaks << " files whose paths hold line breaks\n";
}

void showProgress (size_t done, size_t total)
{
    constexpr int width = 30;
    // Integer division rounds down: 5 of 12 files give 150 / 12 = 12 filled cells, so the bar is
    // full only at the last file.
    auto filled = total > 0 ? (int) (done * width / total) : width;
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
              << done << "/" << total << std::flush;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    SkippedFiles skipped;

    // A path that is not UTF-8 would come out garbled and name no file.
    for (int i = 1; i < argc; ++i)
    {
        if (platform::isValidUtf8 (argv[i], std::strlen (argv[i])))
            arguments.add (juce::CharPointer_UTF8 (argv[i]));
        else
            ++skipped.notUtf8;
    }

    auto options = analyse::AnalyseOptions::parse (arguments);

    if (options.error.isNotEmpty())
    {
        std::cerr << "ovrin-analyse: " << options.error << "\n\n"
                  << analyse::AnalyseOptions::usage();
        return 2;
    }

    if (options.showHelp)
    {
        std::cout << analyse::AnalyseOptions::usage();
        return 0;
    }

    if (options.showVersion)
    {
        std::cout << "ovrin-analyse " << OVRIN_VERSION_STRING << std::endl;
        return 0;
    }

    auto files = expandInputs (options.inputs, skipped);
    reportSkipped (skipped);
    auto jobs = options.jobs > 0 ? options.jobs : juce::jmax (1, juce::SystemStats::getNumCpus());
    // Threads beyond the number of files would have no work: 8 jobs for 3 files become 3. With no
    // files, one worker starts and ends at once.
    jobs = juce::jmin (jobs, juce::jmax (1, files.size()));

    std::vector<juce::String> lines ((size_t) files.size());
    // vector<bool> packs its flags together, so even writes to different indices need the lock.
    std::vector<bool> ready ((size_t) files.size(), false);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<int> nextFile { 0 };

    std::vector<std::thread> workers;

    for (int j = 0; j < jobs; ++j)
    {
        workers.emplace_back ([&] {
            juce::AudioFormatManager formats;
            registerAudioFormats (formats);

            // The atomic increment hands each index to one worker, which stops at its first index
            // past the end.
            for (int i = nextFile++; i < files.size(); i = nextFile++)
            {
                auto line = analyse::FileReport::make (formats, files.getReference (i), options.measure).toJson();
                // Taken after the analysis, so workers block each other only while storing a
                // result.
                std::lock_guard<std::mutex> guard (lock);
                lines[(size_t) i] = std::move (line);
                ready[(size_t) i] = true;
                finished.notify_all();
            }
        });
    }

    auto progress = isatty (STDERR_FILENO) != 0;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        juce::String line;

        {
            std::unique_lock<std::mutex> guard (lock);
            // The predicate lets a file that is already done pass at once, and puts the thread
            // back to sleep when another file caused the wake-up.
            finished.wait (guard, [&] { return ready[i]; });
            line = std::move (lines[i]);
        }

        if (progress)
            std::cerr << "\r\033[K" << std::flush;

        std::cout << line << '\n'
                  << std::flush;

        if (progress)
            showProgress (i + 1, lines.size());
    }

    for (auto& worker : workers)
        worker.join();

    if (progress && ! lines.empty())
        std::cerr << "\r\033[K" << std::flush;

    return 0;
}
