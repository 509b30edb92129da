/*
 * Turns the command-line arguments into one options value, reading left to right, and supplies the
 * help text. Parsing stops at the first error and keeps its message, so a caller must look at
 * error before relying on the other fields.
 */
#include "AnalyseOptions.h"

namespace ovrinplayer::analyse
{
AnalyseOptions AnalyseOptions::parse (const juce::StringArray& arguments)
{
    AnalyseOptions options;
    auto optionsEnded = false;

    // The digit test rejects signs and spaces but passes empty text, hence the separate check.
    // Four digits at most keep getIntValue far from overflow: "0008" gives 8, while "0" and
    // "12345" are errors.
    auto parseJobs = [&options] (const juce::String& text) {
        if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 4 || text.getIntValue() < 1)
            options.error = "--jobs takes a whole number from 1 to 9999";
        else
            options.jobs = text.getIntValue();
    };

    for (int i = 0; i < arguments.size() && options.error.isEmpty(); ++i)
    {
        auto& arg = arguments[i];

        // Tested before "--" so that, once options have ended, even a second "--" is taken as an
        // input. A lone "-" is an input too.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
            options.inputs.add (arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help" || arg == "-h")
            options.showHelp = true;
        else if (arg == "--version")
            options.showVersion = true;
        else if (arg == "--no-measure")
            options.measure = false;
        else if (arg == "--jobs" || arg == "-j")
        {
            // The next argument is consumed whatever it looks like, so "--jobs --help" is a number
            // error and not a request for help.
            if (i + 1 >= arguments.size())
                options.error = arg + " needs a number";
            else
                parseJobs (arguments[++i]);
        }
        else if (arg.startsWith ("--jobs="))
            parseJobs (arg.fromFirstOccurrenceOf ("=", false, false));
        else
            options.error = "unknown option " + arg;
    }

    // Help and version need no inputs, and an earlier error keeps its own message.
    if (options.error.isEmpty() && ! options.showHelp && ! options.showVersion && options.inputs.isEmpty())
        options.error = "no file or folder given";

    return options;
}

juce::String AnalyseOptions::usage()
{
    return "Usage: ovrin-analyse [options] FILE_OR_FOLDER...\n"
           "Measures audio files the way Ovrin Music Player does and prints one JSON object\n"
           "per file, one per line. Folders are walked for audio files in natural order.\n"
           "\n"
           "Measurements: lufs (integrated, -100 when none), peak (sample peak in dBFS, -100\n"
           "when none), bpm (0 when none), key (0-11 C-B major, 12-23 minor, -1 when none),\n"
           "keyName and keyCode (null when there is no key), mono, and outcome: \"complete\",\n"
           "\"partial\" (the file failed part way; values cover what was read) or \"failed\"\n"
           "(nothing could be read; the measurement fields are null). With --no-measure all\n"
           "of them, outcome included, are null.\n"
           "\n"
           "Options:\n"
           "  --no-measure  readers and tags only\n"
           "  --jobs N      files handled in parallel (default: the number of cores)\n"
           "  --help        this text\n"
           "  --version     the version\n";
}
} // namespace ovrinplayer::analyse
