#include <BinaryData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
juce::Image decodeResource (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr)
        return {};

    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// The about panel draws the badge as a square with its own transparency; the knob strip and
// fader cap stand in as single clear pixels, so nothing of them may show.
TEST (KitResources, BadgeAndPlaceholderPicturesAreEmbeddedAsDrawn)
{
    const auto badge = decodeResource ("ovrinbadge_png");
    ASSERT_TRUE (badge.isValid());
    EXPECT_EQ (badge.getWidth(), 512);
    EXPECT_EQ (badge.getHeight(), 512);
    EXPECT_TRUE (badge.hasAlphaChannel());

    for (const auto* name : { "ovrinknob_png", "ovrinfader_png", "ovrinpower_png" })
    {
        const auto image = decodeResource (name);
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 1) << name;
        EXPECT_EQ (image.getHeight(), 1) << name;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << name;
    }
}
} // namespace
