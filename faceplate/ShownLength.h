#pragma once

namespace ovrinplayer
{
class Player;

/** The current track's length as the screens show it: the engine's once it holds that very track
    and the latest load has finished with a length, else the track's own; 0 without a track.
*/
double shownTrackLength (const Player& player);
} // namespace ovrinplayer
