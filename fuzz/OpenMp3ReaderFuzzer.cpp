#include "fuzz/OpenReaderFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    ovrinfuzz::openAndRead (data, size, ".mp3", true);
    return 0;
}
