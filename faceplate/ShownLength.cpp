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
    const auto token = engine.currentToken.load();
    const auto engineLength = engine.lengthSeconds.load();

    if (token == player.getLoadToken() && token == engine.latestToken.load() && engineLength > 0.0)
        return engineLength;

    return track->seconds;
}
} // namespace ovrinplayer
