#pragma once

#include "Track.h"

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace ovrinplayer
{
/** What repeats when the playlist or the shuffle round runs out; the numbers are the stored ones. */
enum class RepeatMode
{
    off = 0,
    all = 1,
    one = 2
};

/** The order a playlist plays in: the next row, or with shuffle a bag of the tracks not yet played
    this round, the history that going back walks, and repeat. Decides which track comes next for
    every caller: skipping forward, a track's end and a failed load.
*/
class PlayOrder
{
public:
    using Tracks = std::vector<std::shared_ptr<Track>>;
    using Random = std::mt19937;

    /** The same seed deals the same shuffles. */
    explicit PlayOrder (Random::result_type seed);

    bool isShuffle() const noexcept { return shuffle; }
    /** On or off, a fresh round: on, the bag holds every track but the current one. */
    void setShuffle (bool on, const Tracks& playlist, const std::shared_ptr<Track>& current);

    RepeatMode getRepeat() const noexcept { return repeat; }
    void setRepeat (RepeatMode mode) noexcept { repeat = mode; }
    /** Off, all, one, off again. */
    void cycleRepeat() noexcept;

    /** The index that plays after the current track, -1 for none. At the end of the list (or of
        the shuffle round, which then begins a new one) it starts over only with repeat all, or
        with wrap set as if it were on.
    */
    int nextIndex (const Tracks& playlist, int currentIndex, bool wrap);

    /** Going back while shuffling: the most recent track of the history still in the playlist,
        with the current one put back first in the bag; -1 when the history has none.
    */
    int previousIndex (const Tracks& playlist, const std::shared_ptr<Track>& current);

    /** A shuffle round ended with nothing repeating: a new round is dealt, with the track that
        ended anywhere but first; gives the track to cue, or nullptr without shuffle or tracks.
    */
    std::shared_ptr<Track> dealNewRound (const Tracks& playlist, const std::shared_ptr<Track>& current);

    /** The player left one track for another. */
    void trackLeft (const std::shared_ptr<Track>& track);
    /** A track became current: it is played for this round. */
    void trackChosen (const std::shared_ptr<Track>& track);
    /** New playlist tracks join the round while shuffling. */
    void tracksAdded (const Tracks& added);
    /** Tracks leaving the playlist leave the round and the history. */
    void remove (const std::function<bool (const std::shared_ptr<Track>&)>& isRemoved);
    void clear();

    const Tracks& getShuffleBag() const noexcept { return bag; }
    const Tracks& getHistory() const noexcept { return history; }

    /** A seed that differs from run to run. */
    static Random::result_type randomSeed();

private:
    void refill (const Tracks& playlist, const std::shared_ptr<Track>& current);
    static int indexIn (const Tracks& playlist, const std::shared_ptr<Track>& track);

    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
    Tracks bag, history;
    Random random;
};
} // namespace ovrinplayer
