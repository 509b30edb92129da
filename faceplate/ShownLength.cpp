/*
 * Chooses between the engine's length and the track's own by comparing load tokens.
 */
#include "ShownLength.h"

#include "player/Player.h"

namespace ovrinplayer
{
double shownTrackLength (const Player& player)
{
    const auto track = player.currentTrack();

    if (track == nullptr)
        return 0.0;

    const auto& engine = player.getEngine();
    const auto token = engine.getCurrentToken();
    const auto engineLength = engine.getLengthSeconds();

    // While a newer load is pending the tokens differ, so the previous track's length is not
    // shown.
    if (token == player.getLoadToken() && token == engine.getLatestToken() && engineLength > 0.0)
        return engineLength;

    return track->seconds;
}
} // namespace ovrinplayer
