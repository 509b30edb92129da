#include "DrawerArt.h"
#include "ArtFinishes.h"
#include "FlagArt.h"
#include "MetalArt.h"
#include "PlateLayout.h"

namespace ovrinplayer::artwork
{
juce::Image makeDrawer (int finish)
{
    using namespace layout;

    // Under the faceplate's lip the drawer gets less light than the plate.
    SurfaceLight light;
    light.top = -0.02f;
    light.bottom = -0.16f;
    light.sheenAt = 0.45f;
    light.sheenWidth = 0.5f;
    light.sheen = 0.05f;

    const auto width = (int) (plateWidth * pictureScale), height = (int) (drawerHeight * pictureScale);
    // A flag carries on from the plate above: placed as on the plate, one plate height higher.
    const juce::Rectangle<float> plateArea (plateWidth * pictureScale, plateHeight * pictureScale);
    const auto flagArea = isFlagFinish (finish)
                              ? coverArea (flagAspectRatio (flagOfFinish (finish)), plateArea).translated (0.0f, -plateArea.getHeight())
                              : plateArea;
    auto image = makeFinishSurface (finish, width, height, 104729 * (finish + 1), light, flagArea);

    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (pictureScale));

    const auto w = (float) plateWidth, h = (float) drawerHeight;

    // The faceplate's edge throws a shadow onto the top of the drawer.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 12.0f, false));
    g.fillRect (0.0f, 0.0f, w, 12.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (0.0f, h - 1.6f, w, 1.6f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (0.0f, 0.0f, 1.2f, h);
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.fillRect (w - 1.4f, 0.0f, 1.4f, h);

    // The well: a cut lit from above, its floor dark where the table draws.
    const auto well = toRect (drawerWell).expanded ((float) drawerBezel);
    juce::Path ring;
    ring.addRoundedRectangle (well.expanded (3.0f), 7.0f);
    ring.addRoundedRectangle (well, 4.0f);
    ring.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.62f), 0.0f, well.getY() - 3.0f, juce::Colours::white.withAlpha (0.5f), 0.0f, well.getBottom() + 3.0f, false));
    g.fillPath (ring);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawRoundedRectangle (well.expanded (3.0f), 7.0f, 0.6f);

    g.setColour (juce::Colour (4, 5, 5));
    g.fillRoundedRectangle (well, 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.08f), 0.0f, well.getY(), juce::Colours::white.withAlpha (0.02f), 0.0f, well.getBottom(), false));
    g.drawRoundedRectangle (well.reduced (1.0f), 3.0f, 1.0f);

    return image;
}
} // namespace ovrinplayer::artwork
