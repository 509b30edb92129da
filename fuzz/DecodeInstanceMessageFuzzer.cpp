/*
 * Feeds raw bytes to SingleInstance::decode and, when they are accepted, checks the argument cap
 * and encodes the arguments again to compare with the input.
 */
#include "fuzz/InstanceFuzzSupport.h"

#include <cstring>

using ovrinplayer::platform::SingleInstance;

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // No prefix byte in these seeds, because this target hands the whole input to decode.
    ovrinfuzz::writeInstanceSeedsWhenAsked (*argc, *argv, false);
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
        // The sizes are compared first, so memcmp runs only on buffers of equal length.
        ovrinfuzz::check (again.getSize() == size && std::memcmp (again.getData(), data, size) == 0, "a decoded message encodes to its own bytes");
    }

    return 0;
}
