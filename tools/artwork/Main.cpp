// ovrin-artwork: draws every picture the player embeds.
//   ovrin-artwork --fonts DIR --out DIR [--sheet FILE]

#include "ArtFinishes.h"
#include "ArtFonts.h"
#include "BadgeArt.h"
#include "DrawerArt.h"
#include "FlagArt.h"
#include "LedMapArt.h"
#include "PlateArt.h"
#include "PrintArt.h"
#include "VuDialArt.h"

#include "platform/SafeWrite.h"

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

using namespace ovrinplayer::artwork;

namespace
{
// Sharp enough that the brushing and print survive, small enough to embed nineteen finishes.
constexpr float jpegQuality = 0.88f;

/** Writes through a temporary file, so a failed run never leaves a half-written picture behind. */
bool writeImage (const juce::Image& image, const juce::File& file)
{
    std::unique_ptr<juce::ImageFileFormat> format;

    // The extension alone picks the encoder: jpg in either case gives JPEG, and anything else,
    // jpeg included, becomes PNG. A sheet path given on the command line follows the same rule.
    if (file.hasFileExtension ("jpg"))
    {
        auto jpeg = std::make_unique<juce::JPEGImageFormat>();
        jpeg->setQuality (jpegQuality);
        format = std::move (jpeg);
    }
    else
    {
        format = std::make_unique<juce::PNGImageFormat>();
    }

    return ovrinplayer::platform::writeFileSafely (file, [&] (juce::OutputStream& out) {
               return format->writeImageToStream (image, out);
           })
        .wasOk();
}

// One finish's reduced pictures for the contact sheet. An entry starts with invalid images, which
// the sheet skips while still printing the finish's label.
struct FinishThumbs
{
    juce::Image plate, drawer;
    bool written = false;
};

// Shared by the workers that shrink the pictures and by the sheet that places them. The sheet
// draws them unscaled, so both must derive the same sizes from it.
constexpr int thumbWidth = 480;

juce::Image makeContactSheet (const std::vector<FinishThumbs>& thumbs, const juce::Image& warm, const juce::Image& teal, const juce::Image& badge)
{
    constexpr int columns = 4, margin = 24, labelHeight = 26;
    // Integer division gives 480 * 636 / 1280 = 238 and 480 * 330 / 1280 = 123, so a tile is 238 +
    // 123 + 26 = 387 high. The workers repeat these formulas when they rescale.
    const auto plateH = thumbWidth * 636 / 1280, drawerH = thumbWidth * 330 / 1280;
    const auto tileH = plateH + drawerH + labelHeight;
    // The extra tile holds the two dials and the badge; adding columns - 1 rounds up. Nineteen
    // finishes give (19 + 1 + 3) / 4 = 5 rows.
    const auto rows = (numFinishes + 1 + columns - 1) / columns;

    juce::Image sheet (juce::Image::RGB, margin + columns * (thumbWidth + margin), margin + rows * (tileH + margin), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (40, 41, 44));
    g.setFont (artFont ("Inter-600.ttf", 15.0f));

    for (int i = 0; i < numFinishes; ++i)
    {
        const auto x = margin + (i % columns) * (thumbWidth + margin);
        const auto y = margin + (i / columns) * (tileH + margin);
        const auto& t = thumbs[(size_t) i];

        if (t.plate.isValid())
            g.drawImageAt (t.plate, x, y);
        if (t.drawer.isValid())
            g.drawImageAt (t.drawer, x, y + plateH);

        g.setColour (juce::Colour (220, 220, 224));
        g.drawText (finishStem (i), x, y + plateH + drawerH, thumbWidth, labelHeight, juce::Justification::centredLeft);
    }

    // The tile after the last finish. With nineteen finishes that is column 19 % 4 = 3, row 19 / 4
    // = 4, both counted from 0.
    const auto x = margin + (numFinishes % columns) * (thumbWidth + margin);
    const auto y = margin + (numFinishes / columns) * (tileH + margin);
    // Two dials share the tile's width with a 12 pixel gap: 234 by 155 each. The badge below gets
    // the remaining height, 387 - 155 - 12 = 220, as its side.
    const auto dialW = (thumbWidth - 12) / 2, dialH = dialW * 354 / 534;
    g.drawImage (warm, x, y, dialW, dialH, 0, 0, warm.getWidth(), warm.getHeight());
    g.drawImage (teal, x + dialW + 12, y, dialW, dialH, 0, 0, teal.getWidth(), teal.getHeight());
    const auto badgeSide = tileH - dialH - 12;
    g.drawImage (badge, x, y + dialH + 12, badgeSide, badgeSide, 0, 0, badge.getWidth(), badge.getHeight());

    return sheet;
}

int usage()
{
    std::cerr << "usage: ovrin-artwork --fonts DIR --out DIR [--sheet FILE]\n";
    // Status 2 marks a wrong command line; failures while making files return 1.
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::File fonts, out, sheetFile;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        // Each option needs a value after it, so an option in last place is refused before its
        // name is even looked at.
        if (i + 1 >= argc)
            return usage();

        // Steps past the value as it reads it. A relative path is resolved against the working
        // directory, while an absolute one is taken as it is.
        const auto value = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[++i]));

        if (arg == "--fonts")
            fonts = value;
        else if (arg == "--out")
            out = value;
        else if (arg == "--sheet")
            sheetFile = value;
        else
            return usage();
    }

    if (fonts == juce::File() || out == juce::File())
        return usage();

    if (! out.createDirectory())
    {
        std::cerr << "ovrin-artwork: cannot create " << out.getFullPathName() << "\n";
        return 1;
    }

    // Has to come before the first drawing that sets text, which includes the lettering on some
    // flags.
    setArtFontFolder (fonts);
    // Atomic because the workers set it through write() at the same time as one another.
    std::atomic<bool> failed { false };

    // A failed picture is reported and remembered but does not stop the run, so the remaining
    // files are still written and main returns 1 at the end.
    auto write = [&] (const juce::Image& image, const juce::String& name) {
        if (! image.isValid() || ! writeImage (image, out.getChildFile (name)))
        {
            std::cerr << "ovrin-artwork: cannot write " << name << "\n";
            failed = true;
        }
    };

    // Everything that reads a typeface runs here, on one thread, before the finishes are drawn in
    // parallel: the LED maps also give every flag its first paint.
    preparePlatePrint();

    for (int flag = 0; flag < numFlags; ++flag)
        write (makeLedMap (flag), "leds-" + finishStem (firstFlagFinish + flag) + ".png");

    // Kept in variables because the contact sheet draws them again after the workers finish.
    const auto warm = makeVuDial (false), teal = makeVuDial (true), badge = makeBadge();
    write (warm, "vu-warm.png");
    write (teal, "vu-teal.png");
    write (badge, "ovrin-badge.png");

    // The badge is the program's icon in the desktop's sizes.
    for (const auto size : { 48, 64, 128, 256, 512 })
        write (size == badge.getWidth() ? badge : badge.rescaled (size, size, juce::Graphics::highResamplingQuality), "icon-" + juce::String (size) + ".png");

    // Each of these names gets a single transparent pixel: the image is ARGB and cleared.
    for (auto name : { "ovrin-knob.png", "ovrin-fader.png", "ovrin-power.png" })
        write (juce::Image (juce::Image::ARGB, 1, 1, true), name);

    // One job per finish; each picture depends only on its finish, so the order of the jobs
    // does not change a byte.
    std::vector<FinishThumbs> thumbs ((size_t) numFinishes);
    std::atomic<int> nextFinish { 0 };
    const auto makeThumbs = sheetFile != juce::File();

    auto worker = [&] {
        // The atomic increment hands each finish to exactly one worker. A worker stops when its
        // number reaches numFinishes, so the counter ends up beyond the last finish.
        for (int finish = nextFinish++; finish < numFinishes; finish = nextFinish++)
        {
            const auto stem = finishStem (finish);
            const auto pictures = makePlatePictures (finish);
            const auto drawer = makeDrawer (finish);
            write (pictures.plate, "plate-" + stem + ".jpg");
            write (pictures.pressed, "pressed-" + stem + ".jpg");
            write (drawer, "drawer-" + stem + ".jpg");

            if (makeThumbs)
            {
                // Needs no lock: the vector has its full size before the threads start, and each
                // worker touches just the element of the finish it drew.
                auto& t = thumbs[(size_t) finish];
                t.plate = pictures.plate.rescaled (thumbWidth, thumbWidth * 636 / 1280, juce::Graphics::highResamplingQuality);
                t.drawer = drawer.rescaled (thumbWidth, thumbWidth * 330 / 1280, juce::Graphics::highResamplingQuality);
            }
        }
    };

    // hardware_concurrency() may return 0, which the lower limit turns into one thread. More
    // threads than finishes would have nothing to do.
    const auto threads = (int) juce::jlimit (1u, (unsigned) numFinishes, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back (worker);
    // The thumbnails and the failure flag are complete only after every join, and destroying a
    // thread that was not joined would end the program.
    for (auto& t : pool)
        t.join();

    if (makeThumbs)
    {
        sheetFile.getParentDirectory().createDirectory();
        if (! writeImage (makeContactSheet (thumbs, warm, teal, badge), sheetFile))
        {
            std::cerr << "ovrin-artwork: cannot write " << sheetFile.getFullPathName() << "\n";
            failed = true;
        }
    }

    return failed ? 1 : 0;
}
