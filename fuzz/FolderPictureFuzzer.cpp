#include "fuzz/FuzzSupport.h"
#include "tags/CoverArt.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The first byte picks the picture's name among the ways it is written; the rest is the picture.
    static const char* const names[] = { "cover.jpg", "Cover.png", "FOLDER.JPG", "Folder.jpg", "front.PNG", "album.png", "Front.JPG", "folder.png" };

    if (size < 1)
        return 0;

    // A track without tags, so that the picture beside it is the cover.
    static const auto track = [] {
        auto t = ovrinfuzz::writeInputFile (nullptr, 0, ".tmp").getSiblingFile ("track.wav");
        ovrinfuzz::check (t.replaceWithText ("not audio"), "the track is written");
        return t;
    }();

    auto picture = track.getSiblingFile (names[data[0] % std::size (names)]);
    ovrinfuzz::check (picture.replaceWithData (data + 1, size - 1) || size == 1, "the picture is written");

    const auto cover = ovrinplayer::loadCover (track, nullptr);

    if (cover.isValid())
        ovrinfuzz::check (cover.getWidth() >= 1 && cover.getHeight() >= 1 && juce::jmax (cover.getWidth(), cover.getHeight()) <= 300,
                          "a cover of at most 300 pixels a side");

    picture.deleteFile();
    return 0;
}
