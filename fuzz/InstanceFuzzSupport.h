/*
 * Writes starting inputs for the targets that work on instance messages. A target calls this from
 * its initializer, where it either returns without effect or writes the seeds and ends the process
 * before any fuzzing.
 */
#pragma once

#include "fuzz/FuzzSupport.h"
#include "platform/SingleInstance.h"

#include <cstring>

namespace ovrinfuzz
{
/** "--write-seeds FOLDER": messages as a later launch sends them, each after the given prefix
    byte, then the process ends.
*/
inline void writeInstanceSeedsWhenAsked (int argc, char** argv, bool prefixed)
{
    // Any other command line is left for the fuzzer itself to interpret.
    if (argc != 3 || std::strcmp (argv[1], "--write-seeds") != 0)
        return;

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    check (folder.createDirectory().wasOk(), "the seed folder can be made");

    const juce::StringArray seeds[] = { {},
                                        { "/music/a.flac" },
                                        { "/music/with space/b.mp3", "relative.wav", "\"quoted\"", "/m\xc3\xbcsic/c.opus" } };
    int n = 0;

    for (const auto& arguments : seeds)
    {
        // In the listener target the prefix is the piece size: 0 sends the message whole, 3 in
        // three-byte pieces.
        for (juce::uint8 prefix : { 0, 3, 255 })
        {
            juce::MemoryOutputStream out;

            if (prefixed)
                out.writeByte ((char) prefix);

            out << ovrinplayer::platform::SingleInstance::encode (arguments);
            check (folder.getChildFile ("seed" + juce::String (n++) + ".msg").replaceWithData (out.getData(), out.getDataSize()),
                   "a seed is written");

            // Without a prefix the three rounds would write identical files, so one is enough: 3
            // seeds instead of 9.
            if (! prefixed)
                break;
        }
    }

    std::exit (0);
}
} // namespace ovrinfuzz
