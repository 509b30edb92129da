#pragma once

#include "faceplate/FinishTable.h"

#include <juce_graphics/juce_graphics.h>

namespace ovrinplayer::artwork
{
/** The finishes of the player's finish table: three metals, then the flags in the order of
    FlagArt's table.
*/
using ovrinplayer::firstFlagFinish;
using ovrinplayer::numFinishes;

enum class Metal
{
    silver,
    champagne,
    graphite
};

/** The resource stem of a finish ("silver", "usa", ...); empty outside 0..18. */
juce::String finishStem (int finish);

bool isFlagFinish (int finish);

/** The flag index for paintFlag of a flag finish, -1 for the metals. */
int flagOfFinish (int finish);

/** The metal the plate is made of: flags are printed over brushed silver. */
Metal metalOfFinish (int finish);

/** Print on the plate: dark on the light metals, light on graphite and on the flags. */
juce::Colour inkOfFinish (int finish);

/** Whether the print needs a dark shadow under it to read over any flag colour. */
bool printHasShadow (int finish);
} // namespace ovrinplayer::artwork
