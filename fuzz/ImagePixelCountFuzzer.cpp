#include "fuzz/FuzzSupport.h"
#include "tags/CoverArt.h"
#include "tags/PictureDecoder.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto pixels = ovrinplayer::imagePixelCount (data, size);
    ovrinfuzz::check (pixels >= -1, "a count or -1");

    // What passes the header check is what the cover loader decodes; kept small for speed.
    if (pixels >= 1 && pixels <= 1000000)
    {
        auto image = ovrinplayer::decodePicture (data, size, 1000000);
        ovrinfuzz::check (! image.isValid() || (juce::int64) image.getWidth() * image.getHeight() <= 1000000, "a decoded size within the cap");
    }

    return 0;
}
