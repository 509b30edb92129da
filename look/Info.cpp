/*
 * Lays out and draws a card over a dimmed window, with two buttons as real child components on top
 * of a cached picture. resized measures the description, sizes the card from it, places the
 * buttons and drops the cache; the next paint renders everything else through paintContent into an
 * image of device pixels. Later paints just copy that image. Whatever changes the picture must
 * therefore clear the cache, as resized and setLook do, or the old content stays on screen.
 */
#include "Info.h"

#include "Fonts.h"
#include "FormLook.h"
#include "Painters.h"
#include "Palette.h"

#include "platform/DesktopOpen.h"

#include <BinaryData.h>

#include <cmath>

namespace ovrin
{
Info::Maker Info::Maker::ofBuild()
{
    return { juce::String::fromUTF8 (OVRIN_SITE_ADDRESS),
             juce::String::fromUTF8 (OVRIN_SITE_LABEL),
             juce::String::fromUTF8 (OVRIN_MAKER_DESCRIPTION) };
}

// The parameters have been moved from by the time the body runs, so the tooltip reads the member
// maker.
Info::Info (juce::String productName, juce::String productVersion, Maker makerTexts)
    : name (std::move (productName))
    , version (std::move (productVersion))
    , maker (std::move (makerTexts))
{
    // The on state is used as emphasis: it keeps this button lit, and clicks do not toggle it.
    visitButton.setToggleState (true, juce::dontSendNotification);

    for (auto* button : { &visitButton, &closeButton })
    {
        button->fontSize = 16.0f;
        addAndMakeVisible (button);
    }

    visitButton.onClick = [this] { openSite(); };
    closeButton.onClick = [this] { setVisible (false); };
    visitButton.setTooltip ("Open " + maker.siteLabel + " in the browser");

    setVisible (false);
}

// Detaches the look, so this panel no longer refers to it once the look itself is destroyed.
Info::~Info()
{
    setLookAndFeel (nullptr);
}

// The look is kept twice: the pointer serves paintContent, while setLookAndFeel lets the child
// buttons find it through their parent. The cached picture shows the former look, so it is
// dropped.
void Info::setLook (FormLook* newLook)
{
    JUCE_ASSERT_MESSAGE_THREAD

    look = newLook;
    setLookAndFeel (newLook);
    cache = {};
    repaint();
}

// The product name becomes the medium in lower case with hyphens: "My Synth" gives "my-synth".
// Passing true to toString includes the parameters in the address.
juce::String Info::siteLink() const
{
    const auto medium = name.toLowerCase().replace (" ", "-");

    return juce::URL (maker.siteAddress)
        .withParameter ("utm_source", "plugin")
        .withParameter ("utm_medium", medium)
        .withParameter ("utm_campaign", "info")
        .toString (true);
}

void Info::openSite()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only a web address goes to the desktop's opener, never a file or another scheme.
    const auto scheme = maker.siteAddress.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (scheme != "https" && scheme != "http")
        return;

    // The opener runs detached; when none is installed there is nothing more to do.
    ovrinplayer::platform::openOnDesktop (siteLink());
}

// Clicks on the two buttons go to those children and do not arrive here.
void Info::mouseDown (const juce::MouseEvent& e)
{
    if (! card.contains (e.position))
        setVisible (false);
}

// Shared by resized, which measures it, and paintContent, which draws it, so font, wrapping and
// spacing agree with the measured height. The colour does not affect the layout.
juce::AttributedString Info::descriptionText (juce::Colour colour) const
{
    juce::AttributedString text;
    text.append (maker.description, blurbFont (15.0f), colour);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setJustification (juce::Justification::left);
    text.setLineSpacing (3.0f);
    return text;
}

void Info::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A panel narrower than the margins gets an empty card rather than a negative one.
    const auto cw = juce::jmax (0.0f, juce::jmin (w - 40.0f, 580.0f));

    juce::TextLayout layout;
    // The text width is the card less 34 on each side, and at least 1 so the layout has a width to
    // wrap to.
    layout.createLayout (descriptionText (palette.ink), juce::jmax (1.0f, cw - 68.0f));
    blurbHeight = std::ceil (layout.getHeight());

    const auto ch = juce::jmax (300.0f, blurbHeight + 208.0f);
    card = { (w - cw) / 2.0f, (h - ch) / 2.0f, cw, ch };

    const auto iw = juce::roundToInt (juce::jmax (cw - 68.0f, 0.0f));
    const auto left = juce::roundToInt (card.getX() + 34.0f);
    const auto bh = juce::roundToInt (juce::jmin (juce::jmax (ch - 26.0f, 0.0f), 38.0f));
    const auto top = juce::roundToInt (card.getY() + juce::jmax (ch - 26.0f, 0.0f)) - bh;

    // The visit button takes its width first, from the right. With iw at 512 it is 180 wide at
    // left + 332; after a gap of 12, the close button is 110 wide at left + 210. In a narrow card
    // the close button shrinks first, down to 0.
    const auto vw = juce::jmin (iw, 180);
    visitButton.setBounds (left + iw - vw, top, vw, bh);

    auto r = iw - vw;
    r -= juce::jmin (r, 12);
    const auto closeWidth = juce::jmin (r, 110);
    closeButton.setBounds (left + r - closeWidth, top, closeWidth, bh);

    cache = {};
}

void Info::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    // Under a non-uniform scale each axis gets its own device resolution.
    auto aspect = 1.0f;

    // Collects the ratio of horizontal to vertical scale from this component up through its
    // parents.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (c->isTransformed())
        {
            const auto t = c->getTransform();

            if (t.mat11 != 0.0f)
                aspect *= t.mat00 / t.mat11;
        }

    // Written as a negation so that NaN, as well as zero or a negative ratio from a flip, falls
    // back to 1.
    if (! (aspect > 0.0f))
        aspect = 1.0f;

    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Treats s as the geometric mean of both axis scales and splits it by the root of the ratio.
    // Scales of 2 and 0.5 give s = 1 and aspect = 4, hence w * 2 and h / 2 pixels.
    const auto pw = juce::jmax (1, juce::roundToInt (w * s * std::sqrt (aspect)));
    const auto ph = juce::jmax (1, juce::roundToInt (h * s / std::sqrt (aspect)));

    if (! cache.isValid() || cache.getWidth() != pw || cache.getHeight() != ph)
    {
        cache = juce::Image (juce::Image::ARGB, pw, ph, true);
        juce::Graphics cg (cache);
        // Lets paintContent work in the panel's own coordinates whatever the pixel size.
        cg.addTransform (juce::AffineTransform::scale ((float) pw / w, (float) ph / h));
        paintContent (cg, s);
    }

    g.setOpacity (1.0f);
    g.drawImage (cache, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void Info::paintContent (juce::Graphics& g, float textureScale)
{
    const auto c = card;

    if (look != nullptr)
    {
        look->drawPanel (g, getLocalBounds().toFloat(), c);
    }
    else
    {
        g.fillAll (juce::Colours::black.withAlpha (0.72f));
        drawMetalPlate (g, c, 6.0f, textureScale, 43);

        for (const auto& screw : { juce::Point<float> (c.getX() + 13.0f, c.getY() + 13.0f),
                                   juce::Point<float> (c.getX() + 13.0f, c.getBottom() - 13.0f),
                                   juce::Point<float> (c.getRight() - 13.0f, c.getY() + 13.0f),
                                   juce::Point<float> (c.getRight() - 13.0f, c.getBottom() - 13.0f) })
            drawKnob (g, screw, 5.0f, 0.6f, false);
    }

    const auto ink = look != nullptr ? look->ink : palette.ink;
    const auto muted = look != nullptr ? look->muted : palette.muted;
    const auto accent = look != nullptr ? look->accent : palette.accent;

    const auto ix = c.getX() + 34.0f;
    const auto iy = c.getY() + 26.0f;
    const auto iw = juce::jmax (c.getWidth() - 68.0f, 0.0f);
    const auto ih = juce::jmax (c.getHeight() - 52.0f, 0.0f);
    const auto bh = juce::jmin (ih, 64.0f);
    const auto bw = juce::jmin (iw, 64.0f);

    int badgeSize = 0;
    const auto* badgeData = BinaryData::getNamedResource ("ovrinbadge_png", badgeSize);

    if (badgeData != nullptr && badgeSize > 0)
    {
        // Decoded at each call, which the cache limits to rebuilds. Without a picture the space
        // stays empty and the text keeps its place.
        const auto badge = juce::ImageFileFormat::loadFrom (badgeData, (size_t) badgeSize);

        if (badge.isValid())
        {
            // drawImage takes its opacity from the current fill, so a translucent colour set
            // earlier would fade the badge.
            g.setOpacity (1.0f);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (badge, { ix, iy, bw, bh }, juce::RectanglePlacement::centred);
        }
    }

    // Limiting the gap to what is left keeps tw from going negative: iw = 70 gives badge 64, gap
    // 6, text 0.
    const auto gap = juce::jmin (iw - bw, 14.0f);
    const auto tx = ix + bw + gap;
    const auto tw = iw - bw - gap;
    const auto th = juce::jmin (bh, 34.0f);
    const juce::Rectangle<float> brandArea (tx, iy + 4.0f, tw, juce::jmax (th - 4.0f, 0.0f));
    const juce::String brand ("OVRIN AUDIO");

    if (look != nullptr)
    {
        look->drawTitle (g, brand, brandArea, juce::Justification::bottomLeft);
    }
    else
    {
        g.setFont (textFontBold (22.0f));
        g.setColour (juce::Colours::black.withAlpha (0.582f));
        g.drawText (brand, brandArea.translated (0.0f, 1.0f), juce::Justification::bottomLeft, false);
        g.setColour (palette.ink.withAlpha (0.97f));
        g.drawText (brand, brandArea, juce::Justification::bottomLeft, false);
    }

    g.setFont (textFont (17.0f));
    g.setColour (accent);
    g.drawText (maker.siteLabel, juce::Rectangle<float> (tx, iy + th, tw, bh - th), juce::Justification::centredLeft, false);

    // From here each row is cut to the space above innerBottom, so heights reach 0 instead of
    // turning negative.
    const auto y = iy + bh + juce::jmin (ih - bh, 16.0f);
    const auto innerBottom = iy + ih;
    const auto dh = juce::jmax (0.0f, juce::jmin (innerBottom - y, blurbHeight));
    descriptionText (ink).draw (g, { ix, y, iw, dh });

    const auto productHeight = juce::jmax (0.0f, juce::jmin (innerBottom - (y + dh), 20.0f));
    g.setFont (blurbFont (13.0f));
    g.setColour (muted);
    g.drawText (name + " " + version + " is made by Ovrin Audio.",
                juce::Rectangle<float> (ix, y + dh, iw, productHeight),
                juce::Justification::centredLeft,
                true);
}
} // namespace ovrin
