/*
 * Turns the state of the player and engine into words and draws them with the cover at fixed
 * places. currentTexts gathers the texts afresh for each paint and decides which status line wins,
 * and drawScreen then only lays them out. No text is kept between paints, so a change shows up
 * after a repaint. repaintLiveLoudness marks just the area of the last two readouts, so its
 * numbers depend on the layout in drawScreen.
 */
#include "InfoScreen.h"

#include "ScreenPalette.h"
#include "ShownLength.h"

#include "analysis/MusicalKey.h"
#include "look/Fonts.h"
#include "look/TextFormat.h"
#include "platform/LocaleText.h"
#include "player/Player.h"

#include <cmath>

namespace ovrinplayer
{
namespace
{
    // Live meter readings at or below this are not shown.
    constexpr float liveFloor = -70.0f;

    // Gives one decimal, so -14.23 reads "-14.2". NaN, infinities and -70 or below read "--".
    juce::String liveText (float value)
    {
        return std::isfinite (value) && value > liveFloor ? juce::String (value, 1) : juce::String ("--");
    }
} // namespace

InfoScreen::InfoScreen (juce::Rectangle<int> f, Player& p)
    : Screen (f)
    , player (p)
{
    // Lets mouse events through to the component behind, so a right click here still reaches the
    // panel's skin menu.
    setInterceptsMouseClicks (false, false);
}

juce::String InfoScreen::upperText (const juce::String& text)
{
    return platform::upperCase (text);
}

// The zeros go first and the point stops them: "120.0" becomes "120." and then "120", while
// "127.5" is left alone. The test for a point keeps a whole number from losing its own zeros.
juce::String InfoScreen::tempoText (float bpm)
{
    auto text = juce::String (bpm, 1);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

double InfoScreen::trackLength() const
{
    // Passed on unclamped, unlike the length that DialScreen works with.
    return shownTrackLength (player);
}

InfoScreen::Texts InfoScreen::currentTexts() const
{
    const auto track = player.currentTrack();
    const auto& engine = player.getEngine();
    Texts texts;

    texts.time = track != nullptr ? ovrin::formatTime (player.position()) : juce::String ("0:00");
    texts.title = track != nullptr ? upperText (track->title) : juce::String ("NO TRACK");
    texts.length = track != nullptr ? ovrin::formatTime (trackLength()) : juce::String();

    // The first case that holds wins, so a missing output hides the skip notice, and both hide
    // what concerns the track itself.
    if (engine.hasNoDevice())
    {
        texts.status = "NO AUDIO OUTPUT: CONNECT SPEAKERS OR HEADPHONES";
    }
    else if (const auto notice = player.skippedNotice(); notice.isNotEmpty())
    {
        texts.status = notice;
    }
    else if (track == nullptr)
    {
        texts.status = "DROP MUSIC HERE OR PRESS OPEN";
    }
    else if (track->unreadable)
    {
        texts.status = "CAN'T READ THIS FILE";
    }
    else
    {
        juce::StringArray parts;

        // Empty names are left out, so the separator appears only when both artist and album are
        // known.
        for (const auto* part : { &track->artist, &track->album })
            if (part->isNotEmpty())
                parts.add (*part);

        // With neither name known the line shows the place in the playlist, counted from 1, such
        // as "3 / 12".
        if (parts.isEmpty())
            texts.status = juce::String (player.getCurrentIndex() + 1) + " / " + juce::String ((int) player.getPlaylist().size());
        else
            texts.status = upperText (parts.joinIntoString (juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "))));
    }

    // Tempo and key are used only once the track is analysed. A tempo that is not finite and
    // positive, or a key outside 0 to 23, shows as "--".
    const bool analysed = track != nullptr && track->analysed;
    const bool hasTempo = analysed && std::isfinite (track->bpm) && track->bpm > 0.0f;
    const bool hasKey = analysed && track->key >= 0 && track->key < 24;

    // The order sets the column in drawScreen. The two live values must stay at 2 and 3, because
    // repaintLiveLoudness covers those columns alone.
    texts.readouts[0] = { "BPM", hasTempo ? tempoText (track->bpm) : juce::String ("--"), {} };
    texts.readouts[1] = { "KEY", hasKey ? keyWheelCode (track->key) : juce::String ("--"), hasKey ? keyName (track->key) : juce::String() };
    // Each meter value is loaded once and passed by value, so the test and the text in liveText
    // use the same reading.
    texts.readouts[2] = { "LUFS", liveText (engine.getMeter().shortTerm.load()), {} };
    texts.readouts[3] = { "RMS", liveText (engine.getMeter().rmsDb.load()), "dB" };

    // An unreadable track does not count as being analysed; its status line tells the user
    // instead.
    texts.analysing = track != nullptr && ! track->analysed && ! track->unreadable;
    return texts;
}

void InfoScreen::repaintLiveLoudness()
{
    // The third and fourth readouts' values and units, from x 354 of the frame to the screen's
    // right edge, y 90 to 132 of the frame; the component sits 4 px inside the frame.
    repaint (juce::Rectangle<int> (354 - 4, 90 - 4, getWidth() - (354 - 4), 42));
}

void InfoScreen::drawScreen (juce::Graphics& g, float, float)
{
    const auto& palette = screenPalette();
    const auto track = player.currentTrack();
    const auto texts = currentTexts();

    g.fillAll (palette.screenBack);

    if (track != nullptr && track->cover.isValid())
    {
        const auto& cover = track->cover;
        // Cuts the largest centred square, so a cover that is not square keeps its proportions:
        // 600 by 400 is read from x 100, y 0, with a side of 400.
        const auto side = std::min (cover.getWidth(), cover.getHeight());
        g.drawImage (cover, 8, 8, 122, 122, (cover.getWidth() - side) / 2, (cover.getHeight() - side) / 2, side, side);
    }
    else
    {
        // A record: grooves, the label and the spindle hole.
        g.setColour (palette.coverBack);
        g.fillRect (8, 8, 122, 122);

        // Ten rings, 4 px apart, around (69, 69), the middle of the 122 px square that starts at
        // 8. The outermost one is drawn stronger as the record's edge.
        for (int radius = 52; radius >= 16; radius -= 4)
        {
            const auto r = (float) radius;
            g.setColour (palette.dimText.withAlpha (radius == 52 ? 0.45f : 0.12f));
            g.drawEllipse (69.0f - r, 69.0f - r, 2.0f * r, 2.0f * r, 1.0f);
        }

        g.setColour (palette.dimText.withAlpha (0.45f));
        g.fillEllipse (57.0f, 57.0f, 24.0f, 24.0f);
        g.setColour (palette.coverBack);
        g.fillEllipse (66.5f, 66.5f, 5.0f, 5.0f);
    }

    const auto bold = [] (float height) { return ovrin::screenFont (height, true); };
    const auto regular = [] (float height) { return ovrin::screenFont (height, false); };

    // The time keeps its whole width; the title gives way to it.
    const auto timeFont = bold (25.0f);
    // The text's width plus a gap of 16 px. A time 60 px wide leaves the title 406 - 76 = 330 px;
    // the limit at 0 below keeps a very long time from giving a negative width.
    const auto t = timeFont.getStringWidthFloat (texts.time) + 16.0f;

    g.setFont (timeFont);
    g.setColour (palette.brightText);
    g.drawText (texts.time, juce::Rectangle<float> (432.0f, 8.0f, 120.0f, 34.0f), juce::Justification::topRight, false);
    g.drawText (texts.title, juce::Rectangle<float> (146.0f, 8.0f, std::max (0.0f, 406.0f - t), 34.0f), juce::Justification::topLeft, true);

    g.setFont (regular (13.0f));
    g.setColour (palette.dimText);
    g.drawText (texts.length, juce::Rectangle<float> (472.0f, 44.0f, 80.0f, 20.0f), juce::Justification::topRight, false);
    g.drawText (texts.status, juce::Rectangle<float> (146.0f, 44.0f, 336.0f, 20.0f), juce::Justification::topLeft, true);

    g.setColour (palette.rule);
    g.fillRect (juce::Rectangle<float> (146.0f, 72.0f, 406.0f, 0.75f));

    const auto labelFont = regular (11.0f);
    const auto valueFont = bold (27.0f);

    // Columns start at x 146, 250, 354 and 458, each 100 px wide with a gap of 4.
    for (int k = 0; k < (int) texts.readouts.size(); ++k)
    {
        const auto& readout = texts.readouts[(size_t) k];
        const auto x = 146.0f + 104.0f * (float) k;

        g.setFont (labelFont);
        g.setColour (palette.dimText);
        g.drawText (readout.label, juce::Rectangle<float> (x, 78.0f, 100.0f, 16.0f), juce::Justification::topLeft, false);

        g.setFont (valueFont);
        g.setColour (palette.brightText);
        g.drawText (readout.value, juce::Rectangle<float> (x, 92.0f, 100.0f, 38.0f), juce::Justification::topLeft, false);

        if (readout.unit.isNotEmpty())
        {
            // Measured in the value's own font, so the unit follows 5 px after the text however
            // long it is.
            const auto w = valueFont.getStringWidthFloat (readout.value);
            g.setFont (labelFont);
            g.setColour (palette.dimText);
            g.drawText (readout.unit, juce::Rectangle<float> (x + w + 5.0f, 110.0f, 60.0f, 16.0f), juce::Justification::topLeft, false);
        }
    }

    // Sits low under the first two columns, whose tempo and key both read "--" for as long as this
    // is true.
    if (texts.analysing)
    {
        g.setFont (regular (10.0f));
        g.setColour (palette.dimText.withAlpha (0.8f));
        g.drawText ("ANALYSING...", juce::Rectangle<float> (146.0f, 116.0f, 200.0f, 14.0f), juce::Justification::topLeft, false);
    }
}
} // namespace ovrinplayer
