/*
 * Passes the input unchanged to loadAndCheckCache as a .cache file, without compressing it first.
 */
#include "fuzz/CacheFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    ovrinfuzz::writeSeedsWhenAsked (*argc, *argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    ovrinfuzz::loadAndCheckCache (ovrinfuzz::writeInputFile (data, size, ".cache"));
    return 0;
}
