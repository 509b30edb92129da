#include "fuzz/CacheFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    ovrinfuzz::writeSeedsWhenAsked (*argc, *argv, true);
    return 0;
}

// The input is the tree: compressed here, so that mutations reach the tree reader.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, 1, 0);
        zip.write (data, size);
    }

    ovrinfuzz::loadAndCheckCache (ovrinfuzz::writeInputFile (static_cast<const uint8_t*> (compressed.getData()),
                                                             compressed.getDataSize(),
                                                             ".cache"));
    return 0;
}
