#include "decoding/MpegScan.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace ovrinplayer::reader_detail;

    auto file = ovrinfuzz::writeInputFile (data, size, ".mp3");
    auto all = scanMpegFrames (file, 44100.0, -1);
    auto two = scanMpegFrames (file, 44100.0, 2);

    // Every frame is longer than its 4-byte header, and a limited scan counts the same first frames.
    ovrinfuzz::check (all.frames >= 0 && all.frames * 5 <= (juce::int64) size, "frames fit in the file");
    ovrinfuzz::check (two.frames == juce::jmin<juce::int64> (2, all.frames), "the limited scan agrees");
    ovrinfuzz::check (two.frames == 0 || (two.layer == all.layer && two.lsf == all.lsf && two.vbrHeader == all.vbrHeader), "the first frame agrees");
    return 0;
}
