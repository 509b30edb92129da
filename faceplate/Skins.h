#pragma once

#include "FinishTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ovrinplayer
{
/** The group of a finish in the table; indices outside it count as their nearest entry. */
FinishGroup finishGroup (int finish);

/** The finish table's stems ("silver", "usa" ...), indexed by Skin::finish. */
extern const std::array<const char*, numFinishes> finishStems;

/** The finish table's menu texts, indexed by Skin::finish. */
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
