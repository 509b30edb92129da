#include "decoding/ContainerScan.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace ovrinplayer::reader_detail;

    // Both names: the .mp3 name only widens what a format chunk may hold, so each input tries both.
    for (auto mp3Name : { false, true })
    {
        juce::MemoryInputStream in (data, size, false);
        ContainerInfo info;

        if (scanContainer (in, (juce::int64) size, info, mp3Name))
            ovrinfuzz::check (info.dataBytes <= (juce::int64) size && info.bytesPerFrame >= 0, "the payload lies within the file");
    }

    return 0;
}
