/*
 * Reads the input as a playlist file, checks each path it yields, then writes those paths back and
 * expects a second read to give the same list.
 */
#include "fuzz/FuzzSupport.h"
#include "platform/PathText.h"
#include "player/PlaylistFile.h"

using ovrinplayer::PlaylistFile;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto file = ovrinfuzz::writeInputFile (data, size, ".txt");
    const auto files = PlaylistFile::read (file);

    juce::StringArray paths;

    for (const auto& f : files)
    {
        const auto path = f.getFullPathName();
        ovrinfuzz::check (ovrinplayer::platform::isAbsolutePathText (path), "only absolute paths");
        // A line break inside a path would split it in two once written.
        ovrinfuzz::check (! path.containsAnyOf ("\r\n"), "one path per line");
        paths.add (path);
    }

    // What the player writes back reads as the same list.
    ovrinfuzz::check (PlaylistFile::write (file, paths), "the list is written");
    // The list went to the input's own file, so this reads what write produced.
    const auto again = PlaylistFile::read (file);
    ovrinfuzz::check (again == files, "a written list reads back the same");
    return 0;
}
