/*
 * Checks what the info screen says and draws by calling its static text helpers, reading back
 * currentTexts(), or painting it into an image and sampling pixels. The fixture joins a temporary
 * folder, a player and the screen. Its tests write track fields directly and reach into the engine
 * through EngineProbe, so no audio has to be loaded or played. Those writes must come before
 * currentTexts() or paint(), whose results are then compared with expected strings or palette
 * colours.
 */
#include "engine/EngineTestSupport.h"
#include "engine/EngineProbe.h"
#include "support/TestMaterial.h"

#include <faceplate/InfoScreen.h>
#include <faceplate/ScreenPalette.h>
#include <look/Fonts.h>
#include <player/Player.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
using ovrinplayer::EngineProbe;
using ovrinplayer::InfoScreen;

// Rounding comes before the choice to drop the decimal: 99.96 rounds to 100.0 and so reads "100",
// while 87.34 rounds to 87.3 and keeps its digit.
TEST (InfoScreenText, TempoKeepsOneDecimalOnlyWhenItMatters)
{
    const struct
    {
        float bpm;
        const char* text;
    } cases[] = {
        { 128.0f, "128" },
        { 127.5f, "127.5" },
        { 120.0f, "120" },
        { 100.0f, "100" },
        { 99.96f, "100" },
        { 100.04f, "100" },
        { 87.34f, "87.3" },
        { 0.5f, "0.5" },
        { 200.0f, "200" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (InfoScreen::tempoText (c.bpm), juce::String (c.text)) << c.bpm;
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer hold it afterwards.
    ScopedEnvironment (const char* variable, const char* value)
        : name (variable)
    {
        if (auto* old = std::getenv (name))
            previous = old;

        ::setenv (name, value, 1);
    }

    // A variable that was unset is removed again rather than left empty, since the two states
    // differ for code that reads the environment.
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed in
    // this test do.
    const char* name;
    // Empty when the variable did not exist, which is distinct from holding an empty string.
    std::optional<std::string> previous;
};

TEST (InfoScreenText, UpperCaseFollowsTheLocale)
{
    // JUCE expects plain ASCII from a bare char pointer, so text with accents has to be marked as
    // UTF-8 explicitly.
    const auto utf8 = [] (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); };

    {
        // Both locale blocks run in one process, so an upperText that kept the locale of its first
        // call would fail the Turkish block below.
        const ScopedEnvironment locale ("LC_ALL", "en_GB.UTF-8");

        // Some literals are split after an escape because a hex escape swallows each hex digit
        // that follows: "\x9f" directly before "e" would be read as one oversized character.
        const struct
        {
            const char* text;
            const char* upper;
        } cases[] = {
            { "stra\xc3\x9f"
              "e",
              "STRASSE" }, // one letter becomes two
            { "\xc3\xa9"
              "a",
              "\xc3\x89"
              "A" }, // accents kept
            { "\xef\xac\x81"
              "le",
              "FILE" }, // a ligature splits
            { "caf\xc3\xa9 \xe2\x80\x94 \xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82", "CAF\xc3\x89 \xe2\x80\x94 \xce\x9b\xce\x8c\xce\x93\xce\x9f\xce\xa3" },
            { "\xf0\x9f\x8e\xb5 track 7", "\xf0\x9f\x8e\xb5 TRACK 7" }, // outside the basic plane
            { "", "" },
            { "ALREADY", "ALREADY" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (InfoScreen::upperText (utf8 (c.text)), utf8 (c.upper)) << c.text;

        EXPECT_EQ (InfoScreen::upperText ("istanbul"), "ISTANBUL");

        // Long texts that grow past any first guess of the room they need.
        const auto many = juce::String::repeatedString (utf8 ("\xc3\x9f"), 500);
        // Each sharp s becomes two letters, so 500 characters in must give 1000 out, with nothing
        // cut off.
        EXPECT_EQ (InfoScreen::upperText (many), juce::String::repeatedString ("SS", 500));
    }

    {
        const ScopedEnvironment locale ("LC_ALL", "tr_TR.UTF-8");
        // Turkish pairs the dotted small i with a dotted capital, U+0130, where the English block
        // expects a plain I.
        EXPECT_EQ (InfoScreen::upperText ("istanbul"), utf8 ("\xc4\xb0STANBUL"));
    }
}

class InfoScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { ovrintest::ensureMessageThread(); }

    // Tracks on paths that hold no file: nothing here runs the message loop, so no load or
    // analysis result ever arrives and each test sets the fields it needs.
    void addTracks (int count, int select)
    {
        juce::Array<juce::File> files;

        for (int i = 0; i < count; ++i)
            files.add (folder.file ("track " + juce::String (i) + ".wav"));

        bool play = false;
        player.addTracks (files, play, true);
        // The index counts from zero while the status line counts from one: selecting 2 of 12
        // tracks reads "3 / 12".
        player.selectTrack (select, false, 0.0);
    }

    // Dereferences the player's current track without a check, so call addTracks first.
    ovrinplayer::Track& current() { return *player.currentTrack(); }
    ovrinplayer::Engine& engine() { return player.getEngine(); }

    juce::Image paint()
    {
        // The image is cleared and has the screen's own size, so its pixel (0, 0) is the screen's
        // top left corner, not the frame's.
        juce::Image image (juce::Image::RGB, screen.getWidth(), screen.getHeight(), true);
        juce::Graphics g (image);
        screen.paintEntireComponent (g, true);
        return image;
    }

    // Takes coordinates that count from the frame's corner and removes the 4 pixel inset of the
    // screen within it: frame point (69, 69) is image pixel (65, 65).
    static juce::Colour at (const juce::Image& image, int frameX, int frameY)
    {
        return image.getPixelAt (frameX - 4, frameY - 4);
    }

    // The order of these three members matters: the player is built from the folder and the screen
    // from the player, and they are destroyed in reverse.
    ovrintest::TempFolder folder;
    ovrinplayer::Player player { folder.get(), false };
    InfoScreen screen { { 450, 56, 560, 138 }, player };
};

TEST_F (InfoScreenTest, EmptyPlaylist)
{
    // The meter's values are set by hand to a level below the display threshold, so both live
    // readouts start as dashes.
    auto& meter = EngineProbe::meter (engine());
    meter.shortTerm.store (-100.0f);
    meter.rmsDb.store (-100.0f);

    auto texts = screen.currentTexts();
    EXPECT_EQ (texts.time, "0:00");
    EXPECT_EQ (texts.title, "NO TRACK");
    EXPECT_EQ (texts.length, "");
    EXPECT_EQ (texts.status, "DROP MUSIC HERE OR PRESS OPEN");
    EXPECT_FALSE (texts.analysing);

    // This is the order of the readouts array, which the other tests rely on when they use indices
    // 0 to 3.
    const char* labels[] = { "BPM", "KEY", "LUFS", "RMS" };
    const char* units[] = { "", "", "", "dB" };

    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (texts.readouts[k].label, labels[k]);
        EXPECT_EQ (texts.readouts[k].value, "--") << labels[k];
        EXPECT_EQ (texts.readouts[k].unit, units[k]) << labels[k];
    }

    // The live readouts show what plays even without a track.
    meter.shortTerm.store (-14.2f);
    meter.rmsDb.store (-18.0f);
    texts = screen.currentTexts();
    EXPECT_EQ (texts.readouts[2].value, "-14.2");
    EXPECT_EQ (texts.readouts[3].value, "-18.0");
    EXPECT_EQ (texts.readouts[0].value, "--");
    EXPECT_EQ (texts.readouts[1].value, "--");
}

// The limit is exclusive: -70.0 still gives dashes and -69.9 is the first value shown. Infinity
// lies above the limit, so it needs a finiteness test of its own, as a comparison alone would let
// it through.
TEST_F (InfoScreenTest, LiveReadoutsShowOnlyAboveSeventyBelowFullScale)
{
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        { -100.0f, "--" },
        { -70.0f, "--" },
        { -69.9f, "-69.9" },
        { -8.04f, "-8.0" },
        { 0.0f, "0.0" },
        { 2.5f, "2.5" },
        { std::nanf (""), "--" },
        { std::numeric_limits<float>::infinity(), "--" },
    };

    for (const auto& c : cases)
    {
        // Both meters get the same value because the two readouts must follow the same rule.
        EngineProbe::meter (engine()).shortTerm.store (c.value);
        EngineProbe::meter (engine()).rmsDb.store (c.value);
        const auto texts = screen.currentTexts();
        EXPECT_EQ (texts.readouts[2].value, c.text) << c.value;
        EXPECT_EQ (texts.readouts[3].value, c.text) << c.value;
    }
}

TEST_F (InfoScreenTest, StatusLine)
{
    addTracks (12, 2);
    const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

    // The cases fix an order of precedence: a missing output hides an unreadable file, which hides
    // artist and album, which hide the playlist position. The dot appears only when both artist
    // and album are present.
    const struct
    {
        const char* artist;
        const char* album;
        bool unreadable, noDevice;
        juce::String status;
    } cases[] = {
        { "", "", false, false, "3 / 12" },
        { "Ana M\xc3\xbcller", "", false, false, juce::String (juce::CharPointer_UTF8 ("ANA M\xc3\x9cLLER")) },
        { "", "Wei\xc3\x9f", false, false, "WEISS" },
        { "Band", "Record", false, false, "BAND" + dot + "RECORD" },
        { "Band", "Record", true, false, "CAN'T READ THIS FILE" },
        { "", "", true, false, "CAN'T READ THIS FILE" },
        { "Band", "Record", false, true, "NO AUDIO OUTPUT: CONNECT SPEAKERS OR HEADPHONES" },
        { "Band", "Record", true, true, "NO AUDIO OUTPUT: CONNECT SPEAKERS OR HEADPHONES" },
    };

    for (const auto& c : cases)
    {
        // One track serves all the cases, so each pass sets all four inputs and nothing carries
        // over from the case before.
        current().artist = juce::CharPointer_UTF8 (c.artist);
        current().album = juce::CharPointer_UTF8 (c.album);
        current().unreadable = c.unreadable;
        EngineProbe::noDevice (engine()).store (c.noDevice);
        EXPECT_EQ (screen.currentTexts().status, c.status) << c.artist << " / " << c.album;
    }

    // The playlist position follows the selection.
    current().artist = current().album = {};
    // The last case left both error flags set, and either one would hide the position checked
    // next.
    current().unreadable = false;
    EngineProbe::noDevice (engine()).store (false);
    player.selectTrack (11, false, 0.0);
    EXPECT_EQ (screen.currentTexts().status, "12 / 12");
}

TEST_F (InfoScreenTest, NoOutputWinsAlsoWithoutATrack)
{
    EngineProbe::noDevice (engine()).store (true);
    EXPECT_EQ (screen.currentTexts().status, "NO AUDIO OUTPUT: CONNECT SPEAKERS OR HEADPHONES");
    EXPECT_EQ (screen.currentTexts().title, "NO TRACK");
}

TEST_F (InfoScreenTest, TitleTimeAndLength)
{
    addTracks (2, 0);
    current().title = juce::CharPointer_UTF8 ("Stra\xc3\x9f"
                                              "enbahn");
    // This is 7509 seconds, which reads "2:05:09": with hours present, the minutes are padded to
    // two digits.
    current().seconds = 2 * 3600 + 5 * 60 + 9;

    auto texts = screen.currentTexts();
    EXPECT_EQ (texts.title, "STRASSENBAHN");
    EXPECT_EQ (texts.time, "0:00");
    EXPECT_EQ (texts.length, "2:05:09");

    // Fractions are cut off, not rounded, so 59.9 stays at "0:59" and does not become "1:00".
    current().seconds = 59.9;
    EXPECT_EQ (screen.currentTexts().length, "0:59");

    // Once the engine plays the track it knows the exact length and the position.
    auto& e = engine();
    // The engine's length and position count only while its tokens match the player's load token.
    // Selecting the track has already set the latest token; storing the current one makes the
    // engine appear to be playing this load.
    ASSERT_EQ (EngineProbe::latestToken (e).load(), player.getLoadToken());
    EngineProbe::currentToken (e).store (player.getLoadToken());
    EngineProbe::lengthSeconds (e).store (61.5);
    EngineProbe::positionSeconds (e).store (42.7);
    texts = screen.currentTexts();
    EXPECT_EQ (texts.length, "1:01");
    EXPECT_EQ (texts.time, "0:42");

    // An engine that does not know the length yet, or a newer load on its way, leaves the track's own.
    EngineProbe::lengthSeconds (e).store (0.0);
    EXPECT_EQ (screen.currentTexts().length, "0:59");
    EngineProbe::lengthSeconds (e).store (61.5);
    // With the latest token one ahead, the engine's 61.5 seconds belong to an outdated load, so
    // the length falls back to the track's 59.9.
    EngineProbe::latestToken (e).store (player.getLoadToken() + 1);
    EXPECT_EQ (screen.currentTexts().length, "0:59");
}

TEST_F (InfoScreenTest, TempoAndKeyOnceAnalysed)
{
    addTracks (1, 0);

    // Analysing is true only while a track is neither analysed nor unreadable. Once analysed, a
    // tempo of zero or NaN and a key of -1 or 24 still give dashes.
    const struct
    {
        bool analysed, unreadable;
        float bpm;
        int key;
        const char *tempo, *code, *keyName;
        bool analysing;
    } cases[] = {
        { false, false, 128.0f, 0, "--", "--", "", true }, // values before the result are not shown
        { true, false, 128.0f, 0, "128", "8B", "C maj", false },
        { true, false, 127.5f, 21, "127.5", "8A", "A min", false },
        { true, false, 0.0f, -1, "--", "--", "", false },
        { true, false, std::nanf (""), 24, "--", "--", "", false },
        { true, true, 0.0f, -1, "--", "--", "", false },
        { false, true, 0.0f, -1, "--", "--", "", false }, // a file that failed to load is not being analysed
    };

    for (const auto& c : cases)
    {
        auto& t = current();
        t.analysed = c.analysed;
        t.unreadable = c.unreadable;
        t.bpm = c.bpm;
        t.key = c.key;

        const auto texts = screen.currentTexts();
        // The expectations below do not name their case, so this trace identifies the failing row.
        SCOPED_TRACE (juce::String (c.bpm) + " " + juce::String (c.key) + (c.analysed ? " analysed" : "") + (c.unreadable ? " unreadable" : ""));
        EXPECT_EQ (texts.readouts[0].value, c.tempo);
        EXPECT_EQ (texts.readouts[1].value, c.code);
        EXPECT_EQ (texts.readouts[1].unit, c.keyName);
        EXPECT_EQ (texts.analysing, c.analysing);
    }
}

TEST_F (InfoScreenTest, CoverShowsItsCentralSquareElseARecord)
{
    const auto& palette = ovrinplayer::screenPalette();
    // Compares each channel separately; the 8-bit values widen to int before subtracting, so a
    // negative difference does not wrap.
    const auto near = [] (juce::Colour a, juce::Colour b, int tolerance) {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    };

    // Without a track: the record, its outer groove and label brighter than the vinyl.
    auto image = paint();
    // (The glass's sheen lightens everything a little.)
    EXPECT_TRUE (near (at (image, 69, 69), palette.coverBack, 10)) << "spindle hole";
    // These samples lie on the row through the record's centre at x = 69: the label is 8 pixels to
    // the left, this dark spot 46 to the right and the outer groove 52.
    EXPECT_TRUE (near (at (image, 115, 69), palette.coverBack, 10)) << "between two grooves";
    EXPECT_GT (at (image, 61, 69).getGreen(), palette.coverBack.getGreen() + 40) << "label";
    EXPECT_GT (at (image, 121, 69).getGreen(), palette.coverBack.getGreen() + 20) << "outer groove";

    // A wide cover: only its middle square shows, filling the whole area.
    addTracks (1, 0);
    // The middle third is red and both sides are green, so a cover squeezed to fit instead of
    // cropped would show green at the sampled corners.
    juce::Image cover (juce::Image::RGB, 300, 100, false);
    {
        juce::Graphics g (cover);
        g.fillAll (juce::Colours::green);
        g.setColour (juce::Colour (220, 30, 30));
        g.fillRect (100, 0, 100, 100);
    }
    current().cover = cover;

    image = paint();

    // The four corners and the centre together show that the square fills the area; the tolerance
    // of 20 leaves room for the sheen.
    for (const auto& [x, y] : { std::pair (10, 10), std::pair (69, 69), std::pair (127, 127), std::pair (10, 127), std::pair (127, 10) })
        EXPECT_TRUE (near (at (image, x, y), juce::Colour (220, 30, 30), 20)) << x << ", " << y << ": " << at (image, x, y).toString();

    // Outside the area, the screen's background.
    EXPECT_TRUE (near (at (image, 137, 69), palette.screenBack, 10));
}

TEST_F (InfoScreenTest, LongTitleStopsBeforeTheTime)
{
    addTracks (1, 0);
    // Eighty wide letters overrun the title's space, so the title has to be cut short.
    current().title = juce::String::repeatedString ("W", 80);

    const auto image = paint();
    const auto& palette = ovrinplayer::screenPalette();
    // The width of the time text plus a 16 pixel gap, measured in the font the time is expected to
    // use.
    const auto t = ovrin::screenFont (25.0f, true).getStringWidthFloat ("0:00") + 16.0f;
    // Both edges are measured from the right end at 552, which is 146 + 406. If the time is 50.5
    // pixels wide, t is 66.5, the title ends at 146 + 340 = 486 and the time starts at 552 - 50 =
    // 502.
    const auto titleEnd = 146 + (int) std::ceil (406.0f - t);
    const auto timeStart = 552 - (int) std::floor (t - 16.0f);
    // Guards the gap check below, which would pass without looking at a pixel if the range were
    // empty.
    ASSERT_GT (timeStart - titleEnd, 8);

    // Searches rows 10 to 39, with x1 excluded, for one pixel clearly greener than the background,
    // which is enough to count as text.
    const auto bright = [&] (int x0, int x1) {
        for (int y = 10; y < 40; ++y)
            for (int x = x0; x < x1; ++x)
                if (at (image, x, y).getGreen() > palette.screenBack.getGreen() + 60)
                    return true;

        return false;
    };

    EXPECT_TRUE (bright (146, 300)) << "the title's start";
    // One pixel is left out at each end so that soft glyph edges do not count as text in the gap.
    EXPECT_FALSE (bright (titleEnd + 1, timeStart - 1)) << "the gap before the time";
    EXPECT_TRUE (bright (timeStart, 552)) << "the time";
}
} // namespace
