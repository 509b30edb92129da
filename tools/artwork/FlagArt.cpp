#include "FlagArt.h"

#include <array>

namespace ovrinplayer::artwork
{
namespace
{
    struct FlagInfo
    {
        float aspect;
        std::array<juce::uint32, 3> bands;
        bool vertical;
    };

    const std::array<FlagInfo, numFlags>& flagTable()
    {
        static const std::array<FlagInfo, numFlags> table {
            { { 1.9f, { 0xffb31942, 0xffffffff, 0xff0a3161 }, false },
              { 1.5f, { 0xffae1c28, 0xffffffff, 0xff21468b }, false },
              { 2.0f, { 0xff012169, 0xffc8102e, 0xff012169 }, false },
              { 5.0f / 3.0f, { 0xff000000, 0xffdd0000, 0xffffcc00 }, false },
              { 15.0f / 13.0f, { 0xff000000, 0xfffdda24, 0xffef3340 }, true },
              { 10.0f / 7.0f, { 0xff009c3b, 0xffffdf00, 0xff009c3b }, false },
              { 1.5f, { 0xffffffff, 0xffbc002d, 0xffffffff }, false },
              { 1.5f, { 0xff009246, 0xfff1f2f1, 0xffce2b37 }, true },
              { 2.0f, { 0xffd80621, 0xffffffff, 0xffd80621 }, true },
              { 1.5f, { 0xffaa151b, 0xfff1bf00, 0xffaa151b }, false },
              { 1.5f, { 0xff002654, 0xffffffff, 0xffce1126 }, true },
              { 1.5f, { 0xff0d5eaf, 0xffffffff, 0xff0d5eaf }, false },
              { 1.5f, { 0xffffffff, 0xffffffff, 0xffd52b1e }, false },
              { 1.5f, { 0xffe03c31, 0xff007749, 0xff001489 }, false },
              { 1.5f, { 0xffe30a17, 0xffe30a17, 0xffe30a17 }, false },
              { 2.0f, { 0xff012169, 0xff012169, 0xff012169 }, false } }
        };
        return table;
    }
} // namespace

float flagAspectRatio (int flag)
{
    if (flag < 0 || flag >= numFlags)
        return 1.5f;

    return flagTable()[(size_t) flag].aspect;
}

void paintFlag (juce::Graphics& g, int flag, juce::Rectangle<float> area)
{
    if (flag < 0 || flag >= numFlags || area.isEmpty())
        return;

    const auto& info = flagTable()[(size_t) flag];
    auto rest = area;

    for (int i = 0; i < 3; ++i)
    {
        auto band = info.vertical ? rest.removeFromLeft (area.getWidth() / (float) (3 - i) * (float) (3 - i) / 3.0f)
                                  : rest.removeFromTop (area.getHeight() / 3.0f);
        g.setColour (juce::Colour (info.bands[(size_t) i]));
        g.fillRect (band);
    }
}
} // namespace ovrinplayer::artwork
