#pragma once

#include "LitButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrin
{
class FormLook;

/** The about panel: a card over the whole window with the maker's badge, brand line, site
    address and description, the product's name and version, and the buttons "VISIT THE SITE"
    and "CLOSE". A click outside the card hides it. The content is rendered once into an image
    at device resolution and reused until the size changes. Message thread only.
*/
class Info : public juce::Component
{
public:
    /** The maker's site and texts; the build supplies them. */
    struct Maker
    {
        /** The site's root address, "https://host/". */
        juce::String siteAddress;
        /** The host name as shown to people. */
        juce::String siteLabel;
        /** One paragraph introducing the maker. */
        juce::String description;

        static Maker ofBuild();
    };

    /** Hidden after construction; the owner shows it with setVisible (true) and toFront (true). */
    Info (juce::String name, juce::String version, Maker maker = Maker::ofBuild());
    ~Info() override;

    /** Draws the card with the form look and makes it the look of the panel and its buttons;
        null returns to the panel's own metal plate. The look must outlive the panel or be
        replaced first.
    */
    void setLook (FormLook* newLook);

    /** Hands the site's address, with the product as its referrer, to the desktop's browser. */
    void openSite();

    /** The address openSite hands over. */
    juce::String siteLink() const;

    /** Where the card lies, as the last layout placed it. */
    juce::Rectangle<float> getCard() const { return card; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AttributedString descriptionText (juce::Colour colour) const;
    void paintContent (juce::Graphics&, float textureScale);

    juce::String name;
    juce::String version;
    Maker maker;
    float blurbHeight = 72.0f;
    LitButton visitButton { "VISIT THE SITE" };
    LitButton closeButton { "CLOSE" };
    FormLook* look = nullptr;
    juce::Rectangle<float> card;
    juce::Image cache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Info)
};
} // namespace ovrin
