/*
 * Writes the input as a .flac file and checks that findFlacEndSample gives -1 or a positive
 * sample.
 */
#include "decoding/FlacEndScan.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto file = ovrinfuzz::writeInputFile (data, size, ".flac");
    auto end = ovrinplayer::reader_detail::findFlacEndSample (file);
    ovrinfuzz::check (end == -1 || end > 0, "an end sample or none");
    return 0;
}
