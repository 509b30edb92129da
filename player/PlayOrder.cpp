/*
 * Decides which playlist row plays next or before, from the shuffle bag, the history and the
 * repeat mode. nextIndex only looks at the front of the bag; the track stays there until the
 * caller reports it through trackChosen, and trackLeft feeds the history that previousIndex walks.
 * Both lists hold track pointers, not rows, so sorting the playlist leaves them valid, and each
 * answer is looked up as a row again.
 */
#include "PlayOrder.h"

#include <algorithm>

namespace ovrinplayer
{
PlayOrder::PlayOrder (Random::result_type seed)
    : random (seed)
{
}

PlayOrder::Random::result_type PlayOrder::randomSeed()
{
    return std::random_device {}();
}

int PlayOrder::indexIn (const Tracks& playlist, const std::shared_ptr<Track>& track)
{
    if (track == nullptr)
        return -1;

    const auto found = std::find (playlist.begin(), playlist.end(), track);
    return found == playlist.end() ? -1 : (int) std::distance (playlist.begin(), found);
}

void PlayOrder::setShuffle (bool on, const Tracks& playlist, const std::shared_ptr<Track>& current)
{
    shuffle = on;
    bag.clear();

    if (shuffle)
        refill (playlist, current);
}

void PlayOrder::cycleRepeat() noexcept
{
    repeat = repeat == RepeatMode::off ? RepeatMode::all : repeat == RepeatMode::all ? RepeatMode::one
                                                                                     : RepeatMode::off;
}

void PlayOrder::refill (const Tracks& playlist, const std::shared_ptr<Track>& current)
{
    bag.clear();
    bag.reserve (playlist.size());

    for (const auto& t : playlist)
        if (t != current)
            bag.push_back (t);

    std::shuffle (bag.begin(), bag.end(), random);
}

int PlayOrder::nextIndex (const Tracks& playlist, int currentIndex, bool wrap)
{
    if (playlist.empty())
        return -1;

    const auto startOver = wrap || repeat == RepeatMode::all;

    if (! shuffle)
    {
        if (currentIndex + 1 < (int) playlist.size())
            return currentIndex + 1;

        return startOver ? 0 : -1;
    }

    if (bag.empty())
    {
        if (! startOver)
            return -1;

        // The track that just played is kept out of the new round, so it can't follow itself. An
        // index outside the list gives nullptr, and then every track goes in.
        const auto current = currentIndex >= 0 && currentIndex < (int) playlist.size() ? playlist[(size_t) currentIndex] : nullptr;
        refill (playlist, current);

        // A playlist of one track plays it again.
        if (bag.empty())
            return std::max (currentIndex, 0);
    }

    return indexIn (playlist, bag.front());
}

int PlayOrder::previousIndex (const Tracks& playlist, const std::shared_ptr<Track>& current)
{
    while (! history.empty())
    {
        const auto h = history.back();
        history.pop_back();
        const auto index = indexIn (playlist, h);

        // Tracks no longer in the playlist are popped for good, and the search goes on further
        // back.
        if (index < 0)
            continue;

        // At the front of the bag, the track being left is what nextIndex gives when the user goes
        // forward again.
        if (current != nullptr)
            bag.insert (bag.begin(), current);

        return index;
    }

    return -1;
}

std::shared_ptr<Track> PlayOrder::dealNewRound (const Tracks& playlist, const std::shared_ptr<Track>& current)
{
    if (! shuffle || playlist.empty())
        return nullptr;

    refill (playlist, current);

    if (current != nullptr && ! bag.empty())
    {
        // The remainder plus one runs from 1 to the bag's size: with three other tracks it is 1, 2
        // or 3, where 3 appends. Position 0 can't come up.
        const auto at = (size_t) (random() % bag.size()) + 1;
        bag.insert (bag.begin() + (std::ptrdiff_t) at, current);
    }

    return bag.empty() ? nullptr : bag.front();
}

void PlayOrder::trackLeft (const std::shared_ptr<Track>& track)
{
    history.push_back (track);
}

void PlayOrder::trackChosen (const std::shared_ptr<Track>& track)
{
    bag.erase (std::remove (bag.begin(), bag.end(), track), bag.end());
}

void PlayOrder::tracksAdded (const Tracks& added)
{
    if (! shuffle || added.empty())
        return;

    // The whole bag is shuffled again, so new tracks mix with the waiting ones instead of playing
    // last.
    bag.insert (bag.end(), added.begin(), added.end());
    std::shuffle (bag.begin(), bag.end(), random);
}

void PlayOrder::remove (const std::function<bool (const std::shared_ptr<Track>&)>& isRemoved)
{
    bag.erase (std::remove_if (bag.begin(), bag.end(), isRemoved), bag.end());
    history.erase (std::remove_if (history.begin(), history.end(), isRemoved), history.end());
}

void PlayOrder::clear()
{
    bag.clear();
    history.clear();
}
} // namespace ovrinplayer
