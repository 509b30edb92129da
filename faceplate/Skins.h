#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ovrinplayer
{
constexpr int numFinishes = 19;
/** Finishes before this index are metal, the rest are flags. */
constexpr int firstFlagFinish = 3;

/** The dark metal plate, whose printed marks are light. */
constexpr int graphiteFinish = 2;

enum class FinishGroup
{
    metal,
    darkMetal,
    flag
};

/** The group of a finish in the table; indices outside it count as their nearest entry. */
FinishGroup finishGroup (int finish);

/** The resource stem of each finish ("silver", "usa" ...), indexed by Skin::finish. */
extern const std::array<const char*, numFinishes> finishStems;

/** The skin menu's text for each finish, indexed by Skin::finish. */
extern const std::array<const char*, numFinishes> finishMenuTexts;

/** The stem of a finish, the index clamped to the table. */
juce::String finishStem (int finish);

/** The primary and secondary colour of a flag finish, the index clamped to the flags. */
juce::Colour flagPrimaryColour (int finish);
juce::Colour flagSecondaryColour (int finish);

/** The compiled resource name of a picture file: "-" removed, "." turned into "_". */
juce::String resourceNameFor (const juce::String& fileName);

/** A compiled picture by its file name ("plate-silver.jpg"), decoded once per run; a null image
    when the program has no such picture.
*/
juce::Image loadImage (const juce::String& fileName);

/** Replaces the process-wide screen palette with the one of the finish, together with its LED
    map. Message thread only.
*/
void applyFinish (int finish, const juce::String& stem);

/** Counts the palette's changes, so that pictures drawn with it know when they are stale. */
int screenPaletteGeneration() noexcept;
} // namespace ovrinplayer
