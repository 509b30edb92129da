#include "fuzz/FuzzSupport.h"
#include "platform/SingleInstance.h"

#include <cstring>

using ovrinplayer::platform::SingleInstance;

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // "--write-seeds FOLDER": messages as a later launch sends them, then the process ends.
    if (*argc == 3 && std::strcmp ((*argv)[1], "--write-seeds") == 0)
    {
        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile ((*argv)[2]));
        ovrinfuzz::check (folder.createDirectory().wasOk(), "the seed folder can be made");

        const juce::StringArray seeds[] = { {},
                                            { "/music/a.flac" },
                                            { "/music/with space/b.mp3", "relative.wav", "\"quoted\"", "/m\xc3\xbcsic/c.opus" } };
        int n = 0;

        for (const auto& arguments : seeds)
        {
            const auto bytes = SingleInstance::encode (arguments);
            ovrinfuzz::check (folder.getChildFile ("seed" + juce::String (n++) + ".msg").replaceWithData (bytes.getData(), bytes.getSize()),
                              "a seed is written");
        }

        std::exit (0);
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray arguments;

    // What decodes is exactly one message: sending its arguments again gives the same bytes.
    if (SingleInstance::decode (data, size, arguments))
    {
        ovrinfuzz::check (arguments.size() <= SingleInstance::maxArguments, "no more arguments than the cap");
        const auto again = SingleInstance::encode (arguments);
        ovrinfuzz::check (again.getSize() == size && std::memcmp (again.getData(), data, size) == 0, "a decoded message encodes to its own bytes");
    }

    return 0;
}
