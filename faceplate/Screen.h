#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrinplayer
{
/** One of the faceplate's displays behind glass: the component sits 4 px inside its frame on the
    faceplate, draws in frame coordinates and gets the glass laid over it.
*/
class Screen : public juce::Component
{
public:
    /** The frame in faceplate coordinates; the component's bounds are the frame reduced by 4. */
    explicit Screen (juce::Rectangle<int> frame);

    void paint (juce::Graphics& g) override;

    /** Draws the display with (0, 0) at the frame's top-left corner. */
    virtual void drawScreen (juce::Graphics& g, float width, float height) = 0;

    const juce::Rectangle<int> frame;

protected:
    /** A picture of the part of a display that does not change from paint to paint, kept at the
        resolution it is shown at, so that a paint only copies it.
    */
    struct Layer
    {
        juce::Image image;
        float scale = 0.0f;
        juce::int64 key = -1;
    };

    /** Draws the layer over an area of the frame, first redrawing it with draw (given a context in
        frame coordinates) when its key or the resolution changed. The layer must be opaque.
    */
    template <typename Draw>
    void drawLayer (juce::Graphics& g, Layer& layer, juce::int64 key, juce::Rectangle<int> area, Draw&& draw)
    {
        const auto scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto w = juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale));
        const auto h = juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale));

        if (layer.image.getWidth() != w || layer.image.getHeight() != h || layer.scale != scale || layer.key != key)
        {
            if (layer.image.getWidth() != w || layer.image.getHeight() != h)
                layer.image = juce::Image (juce::Image::RGB, w, h, true);

            juce::Graphics lg (layer.image);
            lg.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                 .scaled ((float) w / (float) area.getWidth(), (float) h / (float) area.getHeight()));
            draw (lg);
            layer.scale = scale;
            layer.key = key;
        }

        g.drawImageTransformed (layer.image,
                                juce::AffineTransform::scale ((float) area.getWidth() / (float) w, (float) area.getHeight() / (float) h)
                                    .translated ((float) area.getX(), (float) area.getY()));
    }

private:
    juce::Image glass;
    float glassScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
} // namespace ovrinplayer
