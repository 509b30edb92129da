#include "decoding/ContainerScan.h"
#include "fuzz/FuzzSupport.h"

namespace
{
int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;

    for (auto* child : element.getChildIterator())
        deepest = juce::jmax (deepest, depthOf (*child));

    return deepest + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Text that passes goes on to the parser the WAV reader uses for iXML and axml chunks, which
    // must then see no more nesting than the check counted (64 elements and a text node).
    if (ovrinplayer::reader_detail::isSafeXml (reinterpret_cast<const char*> (data), size))
        if (auto xml = juce::parseXML (juce::MemoryBlock (data, size).toString()))
            ovrinfuzz::check (depthOf (*xml) <= 65, "the parser nests no deeper than counted");

    return 0;
}
