#pragma once

#include <array>
#include <cstddef>

namespace ovrinplayer
{
/** How a finish's plate is made: its print is dark on the light metals and light on the rest. */
enum class FinishGroup
{
    metal,
    darkMetal,
    flag
};

struct Finish
{
    const char* stem;     // names its pictures: "plate-" + stem + ".jpg" and so on
    const char* menuText; // the skin menu's text
    FinishGroup group;
};

/** Every finish, indexed by Skin::finish: three metals, then the flags. The build reads the stems
    from this table to know which pictures to draw, so each entry stays on one line of this form.
*/
inline constexpr std::array<Finish, 19> finishTable { {
    { "silver", "Silver", FinishGroup::metal },
    { "champagne", "Champagne", FinishGroup::metal },
    { "graphite", "Graphite", FinishGroup::darkMetal },
    { "usa", "USA", FinishGroup::flag },
    { "netherlands", "Netherlands", FinishGroup::flag },
    { "uk", "United Kingdom", FinishGroup::flag },
    { "germany", "Germany", FinishGroup::flag },
    { "belgium", "Belgium", FinishGroup::flag },
    { "brazil", "Brazil", FinishGroup::flag },
    { "japan", "Japan", FinishGroup::flag },
    { "italy", "Italy", FinishGroup::flag },
    { "canada", "Canada", FinishGroup::flag },
    { "spain", "Spain", FinishGroup::flag },
    { "france", "France", FinishGroup::flag },
    { "greece", "Greece", FinishGroup::flag },
    { "chile", "Chile", FinishGroup::flag },
    { "southafrica", "South Africa", FinishGroup::flag },
    { "turkey", "Turkey", FinishGroup::flag },
    { "australia", "Australia", FinishGroup::flag },
} };

constexpr int numFinishes = (int) finishTable.size();

/** Finishes before this index are metal, the rest are flags. */
constexpr int firstFlagFinish = 3;

/** The dark metal plate, whose printed marks are light. */
constexpr int graphiteFinish = 2;

constexpr bool tableMatchesIndices()
{
    for (int i = 0; i < numFinishes; ++i)
        if ((finishTable[(std::size_t) i].group == FinishGroup::flag) != (i >= firstFlagFinish)
            || (finishTable[(std::size_t) i].group == FinishGroup::darkMetal) != (i == graphiteFinish))
            return false;

    return true;
}

static_assert (tableMatchesIndices(), "firstFlagFinish and graphiteFinish name the table's places");
} // namespace ovrinplayer
