#include "fuzz/OpenReaderFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto file = ovrinfuzz::writeInputFile (data, size, ".mp3");

    // Another format's content under the name opens with that format's reader; only the MPEG
    // decoder promises numbers alone, a float file holds whatever its bytes say.
    for (auto exact : { true, false })
        if (auto reader = ovrinplayer::openAudioReader (ovrinfuzz::audioFormats(), file, exact))
            ovrinfuzz::readStartAndEnd (*reader, exact, reader->getFormatName() == "MP3 file");

    return 0;
}
