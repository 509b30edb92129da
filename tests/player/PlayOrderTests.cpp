/*
 * Checks how the next and previous tracks are chosen, in list order and in shuffle, without a
 * player. PlayOrder is handed the track list with the calls that need it and answers mostly with
 * an index, where -1 means there is nothing to play. In shuffle it draws on a bag of tracks still
 * to come and a history of tracks left. Choosing a track does not update either by itself: the
 * caller reports each step through trackLeft and trackChosen.
 */
#include "player/PlayOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ovrinplayer;

namespace
{
// The files need not exist, as nothing opens them. Ids equal list positions, but two calls give
// distinct Track objects even where ids and paths agree.
PlayOrder::Tracks makeTracks (int count)
{
    PlayOrder::Tracks tracks;

    for (int i = 0; i < count; ++i)
    {
        tracks.push_back (std::make_shared<Track> (juce::File ("/music/" + juce::String (i) + ".wav")));
        tracks.back()->id = i;
    }

    return tracks;
}

// Compares pointers, so a track from another makeTracks call is not found and gives -1.
int indexIn (const PlayOrder::Tracks& tracks, const std::shared_ptr<Track>& t)
{
    const auto found = std::find (tracks.begin(), tracks.end(), t);
    return found == tracks.end() ? -1 : (int) (found - tracks.begin());
}

/** Plays a whole shuffle round from the given track the way the player does; gives the order. */
std::vector<int> playRound (PlayOrder& order, const PlayOrder::Tracks& tracks, int current)
{
    // Repeat must not be set to all here: nextIndex would then keep dealing new rounds and the
    // loop would never end.
    std::vector<int> played { current };

    for (int i = order.nextIndex (tracks, current, false); i >= 0; i = order.nextIndex (tracks, current, false))
    {
        // The track being left is reported while current still holds its index; current moves on
        // only in the last line. Without trackChosen the chosen track would stay in the bag and
        // the round would not run out.
        order.trackLeft (tracks[(size_t) current]);
        order.trackChosen (tracks[(size_t) i]);
        played.push_back (current = i);
    }

    return played;
}
} // namespace

TEST (PlayOrderRules, InListOrderTheEndStartsOverOnlyWithRepeatAllOrWrap)
{
    const auto tracks = makeTracks (3);

    const struct
    {
        int current;
        RepeatMode repeat;
        bool wrap;
        int expected;
    } cases[] = {
        { -1, RepeatMode::off, false, 0 }, // nothing current yet: the first
        { 0, RepeatMode::off, false, 1 },
        { 1, RepeatMode::one, false, 2 }, // repeat one is the player's business at a track's end
        { 2, RepeatMode::off, false, -1 },
        { 2, RepeatMode::one, false, -1 },
        { 2, RepeatMode::all, false, 0 },
        { 2, RepeatMode::off, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("current " + juce::String (c.current) + " repeat " + juce::String ((int) c.repeat) + (c.wrap ? " wrap" : ""));
        PlayOrder order (1);
        order.setRepeat (c.repeat);
        EXPECT_EQ (order.nextIndex (tracks, c.current, c.wrap), c.expected);
    }

    PlayOrder order (1);
    // An empty list gives -1 even with wrap set, so callers never receive an index they cannot
    // use.
    EXPECT_EQ (order.nextIndex ({}, -1, true), -1);
}

TEST (PlayOrderRules, RepeatCyclesThroughItsStoredNumbers)
{
    PlayOrder order (1);
    std::vector<int> seen;

    // The mode is read before each cycle, so the first value is the starting mode and the fourth
    // shows the return to it.
    for (int i = 0; i < 4; ++i, order.cycleRepeat())
        seen.push_back ((int) order.getRepeat());

    EXPECT_EQ (seen, (std::vector<int> { 0, 1, 2, 0 }));
}

TEST (PlayOrderRules, AShuffleRoundPlaysEveryTrackOnceAndTheSeedDecidesTheOrder)
{
    const auto tracks = makeTracks (8);

    auto roundFrom = [&] (PlayOrder::Random::result_type seed) {
        PlayOrder order (seed);
        // The current track counts as already played in this round, so the bag holds the other 7
        // of 8. The round comes to 8 because playRound puts the starting track in front.
        order.setShuffle (true, tracks, tracks[3]);
        EXPECT_EQ (order.getShuffleBag().size(), 7u);
        EXPECT_EQ (std::count (order.getShuffleBag().begin(), order.getShuffleBag().end(), tracks[3]), 0);
        return playRound (order, tracks, 3);
    };

    const auto round = roundFrom (7);
    EXPECT_EQ (round.size(), 8u);
    EXPECT_EQ (std::set<int> (round.begin(), round.end()).size(), 8u);
    EXPECT_EQ (roundFrom (7), round);

    // Another seed deals another order (these two are known to differ).
    EXPECT_NE (roundFrom (8), round);
}

TEST (PlayOrderRules, AtTheEndOfAShuffleRoundOnlyRepeatAllOrWrapDealsAnother)
{
    const auto tracks = makeTracks (5);
    PlayOrder order (3);
    order.setShuffle (true, tracks, tracks[0]);
    const auto round = playRound (order, tracks, 0);
    const auto last = round.back();

    ASSERT_TRUE (order.getShuffleBag().empty());
    EXPECT_EQ (order.nextIndex (tracks, last, false), -1);

    // Skipping on wraps into a new round of every track but the one playing.
    const auto next = order.nextIndex (tracks, last, true);
    EXPECT_NE (next, last);
    EXPECT_EQ (order.getShuffleBag().size(), 4u);
    EXPECT_EQ (next, indexIn (tracks, order.getShuffleBag().front()));

    // A playlist of one track plays it again.
    const auto one = makeTracks (1);
    PlayOrder single (3);
    single.setRepeat (RepeatMode::all);
    single.setShuffle (true, one, one[0]);
    // With one track, leaving out the current one would deal an empty bag, so the answer has to be
    // that same track, index 0.
    EXPECT_EQ (single.nextIndex (one, 0, false), 0);
}

TEST (PlayOrderRules, ANewRoundAfterTheEndNeverStartsWithTheTrackThatEnded)
{
    const auto tracks = makeTracks (4);

    // One seed could pass by luck, since a plain shuffle of four tracks starts with the ended one
    // about once in four times. Fifty seeds make that very unlikely.
    for (PlayOrder::Random::result_type seed = 0; seed < 50; ++seed)
    {
        PlayOrder order (seed);
        order.setShuffle (true, tracks, tracks[2]);
        const auto first = order.dealNewRound (tracks, tracks[2]);

        ASSERT_NE (first, nullptr);
        ASSERT_NE (first, tracks[2]) << "seed " << seed;
        // Unlike a wrap in nextIndex, this round includes the track that just ended; it only may
        // not come first.
        ASSERT_EQ (order.getShuffleBag().size(), 4u);
        ASSERT_EQ (std::set<std::shared_ptr<Track>> (order.getShuffleBag().begin(), order.getShuffleBag().end()).size(), 4u);
    }

    PlayOrder inOrder (1);
    // Without shuffle there is no round to deal, so callers have to expect a null track.
    EXPECT_EQ (inOrder.dealNewRound (tracks, tracks[2]), nullptr);
}

TEST (PlayOrderRules, GoingBackWalksTheHistoryPastRemovedTracksAndRequeuesTheCurrentOne)
{
    auto tracks = makeTracks (4);
    PlayOrder order (5);
    order.setShuffle (true, tracks, tracks[0]);

    // Only trackLeft is called, so the history becomes 0, 1, 2 while the bag still holds tracks 1
    // to 3. That puts track 2 in both when it is removed.
    for (int i : { 0, 1, 2 })
        order.trackLeft (tracks[(size_t) i]);

    // Track 2 leaves the playlist: the history loses it as the bag does.
    const auto gone = tracks[2];
    tracks.erase (tracks.begin() + 2);
    order.remove ([&] (const std::shared_ptr<Track>& t) { return t == gone; });
    EXPECT_EQ (order.getHistory().size(), 2u);
    EXPECT_EQ (std::count (order.getShuffleBag().begin(), order.getShuffleBag().end(), gone), 0);

    const auto current = tracks[2]; // the one that was track 3
    // The history is now 0, 1, so going back gives index 1, and the track being left moves to the
    // front of the bag to be played next. Each call uses up one history entry, and the third finds
    // none and gives -1.
    EXPECT_EQ (order.previousIndex (tracks, current), 1);
    EXPECT_EQ (order.getShuffleBag().front(), current);
    EXPECT_EQ (order.previousIndex (tracks, tracks[1]), 0);
    EXPECT_EQ (order.previousIndex (tracks, tracks[0]), -1);
    EXPECT_TRUE (order.getHistory().empty());
}

TEST (PlayOrderRules, AddedTracksJoinTheRoundOnlyWhileShuffling)
{
    const auto tracks = makeTracks (3);
    const auto more = makeTracks (2);

    PlayOrder order (2);
    // In list order the bag is not in use, so added tracks must not collect there.
    order.tracksAdded (more);
    EXPECT_TRUE (order.getShuffleBag().empty());

    order.setShuffle (true, tracks, tracks[0]);
    order.tracksAdded (more);
    // Two tracks remain from the round of three and two were added. The new ones share ids and
    // paths with the old but are separate objects, so they count.
    EXPECT_EQ (order.getShuffleBag().size(), 4u);

    order.setShuffle (false, tracks, tracks[0]);
    EXPECT_TRUE (order.getShuffleBag().empty());
}
