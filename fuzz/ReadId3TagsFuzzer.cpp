/*
 * Reads tags from the input under an .mp3 name.
 */
#include "fuzz/TagsFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    ovrinfuzz::readTagsOf (data, size, ".mp3");
    return 0;
}
