// Times the artwork painters for one metal and one flag finish, and the JPEG size and encode
// time of a plate at a few qualities.

#include "ArtFinishes.h"
#include "ArtFonts.h"
#include "DrawerArt.h"
#include "LedMapArt.h"
#include "PlateArt.h"

#include <chrono>
#include <cstdio>

using namespace ovrinplayer::artwork;

namespace
{
// Runs the function once and returns its wall time. Its result is dropped, so callers that need
// the picture assign it to a captured variable.
template <typename Fn>
double milliseconds (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main (int argc, char* argv[])
{
    // The font folder and the print are set up once before the timings start, so their cost is in
    // none of the figures.
    setArtFontFolder (juce::File (argc > 1 ? juce::String (argv[1]) : juce::String (OVRIN_ART_FONT_DIR)));
    preparePlatePrint();

    // Declared outside the loop because the JPEG part encodes the plate that the last finish, 8,
    // leaves here.
    PlatePictures pictures;

    for (int finish : { 0, 2, 3, 8 })
    {
        const auto plate = milliseconds ([&] { pictures = makePlatePictures (finish); });
        juce::Image drawer;
        const auto drawerMs = milliseconds ([&] { drawer = makeDrawer (finish); });
        std::printf ("%-12s plate + pressed %7.1f ms   drawer %6.1f ms\n", finishStem (finish).toRawUTF8(), plate, drawerMs);
    }

    std::printf ("led map %.2f ms\n", milliseconds ([] { makeLedMap (5); }));

    for (float quality : { 0.80f, 0.85f, 0.88f, 0.92f, 0.95f })
    {
        // A new stream for each quality, so that its size is that of one picture alone.
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (quality);
        const auto ms = milliseconds ([&] { jpeg.writeImageToStream (pictures.plate, out); });
        std::printf ("plate JPEG quality %.2f: %7.1f kB in %6.1f ms\n", quality, (double) out.getDataSize() / 1024.0, ms);
    }

    return 0;
}
