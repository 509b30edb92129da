/*
 * Runs the playlist on the message thread: it picks the track, asks the engine to load it, reacts
 * to the result and the track's end, and saves the state. Nearly every change of track passes
 * through selectTrack, which tells the play order, the analysis worker and the engine, and keeps
 * the load token that marks late engine answers as stale. Two counters guard folder scans that
 * finish later: playlistGeneration drops their files after a clear, userActions stops them from
 * taking over playback. Changes set dirty flags, which the timer turns into delayed saves.
 */
#include "Player.h"

#include "FileOrdering.h"
#include "PlaylistFile.h"

#include "analysis/MusicalKey.h"
#include "platform/NaturalCompare.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace ovrinplayer
{
namespace
{
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    // Only the current track is shown with its cover and waveform; a large playlist would hold
    // hundreds of megabytes of them. The worker brings both back when a track becomes current.
    void keepOnlyWhileCurrent (Track& t)
    {
        t.cover = {};
        // Swapping with an empty temporary frees the memory; clear() would keep the vector's
        // capacity.
        std::vector<float>().swap (t.waveform);
    }
} // namespace

//==============================================================================
Player::Player (const juce::File& folder, bool deviceEnabled, PlayOrder::Random::result_type shuffleSeed)
    : engine (deviceEnabled)
    , order (shuffleSeed)
    , dataFolder (folder)
    , analysisWorker (folder.getChildFile ("analysis.cache"),
                      [this, watch = alive.watch()] (const std::shared_ptr<Track>& track) {
                          // The watch is asked before the player is touched, since a call may
                          // arrive after the destructor has ended the token.
                          if (watch.isAlive())
                              onTrackChanged (track);
                      })
{
    engine.onLoaded = [this] (juce::uint64 token, bool ok, double) { onLoadResult (token, ok); };
    startTimerHz (20);
}

Player::~Player()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    // From here on, worker callbacks and scan deliveries still in the message queue find their
    // watch dead and do nothing.
    alive.end();
    engine.onLoaded = nullptr;
}

//==============================================================================
std::shared_ptr<Track> Player::currentTrack() const
{
    if (currentIndex >= 0 && currentIndex < (int) playlist.size())
        return playlist[(size_t) currentIndex];

    return {};
}

int Player::indexOf (const std::shared_ptr<Track>& track) const
{
    if (track == nullptr)
        return -1;

    auto found = std::find (playlist.begin(), playlist.end(), track);
    return found == playlist.end() ? -1 : (int) std::distance (playlist.begin(), found);
}

double Player::position() const
{
    // Until the engine holds the load asked for last, its position belongs to an earlier track.
    // The requested start is given instead, so a save during loading keeps the right place.
    if (engine.getCurrentToken() == loadToken && engine.getLengthSeconds() > 0.0)
        return engine.getPositionSeconds();

    return loadStartSeconds;
}

double Player::length() const
{
    if (engine.getCurrentToken() == loadToken && engine.getLengthSeconds() > 0.0)
        return engine.getLengthSeconds();

    // While the load is under way, the length stored in the track stands in.
    auto t = currentTrack();
    return t != nullptr ? t->seconds : 0.0;
}

//==============================================================================
void Player::selectTrack (int index, bool play, double startSeconds)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (index < 0 || index >= (int) playlist.size())
        return;

    // Choosing the current row again only reloads it: it gets no history entry and keeps its cover
    // and waveform. Callers that have dealt with the old track themselves set currentIndex to -1
    // first, which skips this block too.
    if (currentIndex >= 0 && currentIndex < (int) playlist.size() && currentIndex != index)
    {
        auto& left = playlist[(size_t) currentIndex];
        order.trackLeft (left);
        keepOnlyWhileCurrent (*left);
    }

    currentIndex = index;
    auto t = playlist[(size_t) index];
    order.trackChosen (t);

    analysisWorker.requestPriority (t);

    loadStartSeconds = startSeconds;
    loadAutoplay = play;
    // The token names this request. Load results, positions and end signals count only while the
    // engine's token matches it.
    loadToken = engine.requestLoad (t->file, play, startSeconds);

    // A new track gets its level at once; the slow change is for a track that is already current.
    applyLevelGain (false);
    markChanged();
}

void Player::playIndex (int index)
{
    // Makes a folder scan that is still running add its files without starting them over the
    // user's choice.
    ++userActions;
    // A row picked by hand stays selected when it can't be read, instead of jumping to another.
    advanceOnFailure = false;
    selectTrack (index, true, 0.0);
}

void Player::playPause()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++userActions;

    bool nothingLoaded = false;

    // A length means a track is loaded. No length with the latest token reached means that nothing
    // came of the last request. With tokens that differ, a load is still on its way, and play or
    // pause then applies to it if there is a current track.
    if (engine.getLengthSeconds() > 0.0)
        nothingLoaded = false;
    else if (engine.getCurrentToken() == engine.getLatestToken())
        nothingLoaded = true;
    else
        nothingLoaded = currentTrack() == nullptr;

    if (nothingLoaded)
    {
        if (playlist.empty())
            return;

        // With no current track, index -1 becomes row 0; otherwise the current row is loaded
        // again.
        selectTrack (std::max (currentIndex, 0), true, 0.0);
        return;
    }

    if (engine.isActive())
        engine.pause();
    else
        engine.play();

    markChanged();
}

void Player::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++userActions;
    engine.pause();
    engine.seek (0.0);
    markChanged();
}

void Player::next()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++userActions;
    advanceOnFailure = true;

    // Wrapping is on, so skipping forward from the last track starts over even with repeat off,
    // unlike a track that ends by itself.
    const auto i = nextIndex (true);

    if (i >= 0)
        selectTrack (i, true, 0.0);
}

void Player::previous()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++userActions;
    advanceOnFailure = false;

    // More than three seconds in, going back restarts the current track; a second press soon after
    // goes to the one before.
    if (position() > 3.0 || playlist.empty())
    {
        engine.seek (0.0);
        return;
    }

    if (order.isShuffle())
    {
        auto c = currentTrack();
        const auto index = order.previousIndex (playlist, c);

        if (index >= 0)
        {
            // selectTrack won't do this here, because the index is cleared below.
            if (c != nullptr)
                keepOnlyWhileCurrent (*c);

            // previousIndex has already put the current track back in the bag. Without the -1,
            // selectTrack would also add it to the history, and the next step back would return to
            // it instead of going further back.
            currentIndex = -1;
            selectTrack (index, true, 0.0);
            return;
        }
    }

    // Shuffling with no usable history also ends up here and takes the row above.
    if (currentIndex > 0)
        selectTrack (currentIndex - 1, true, 0.0);
    else
        engine.seek (0.0);
}

void Player::toggleShuffle()
{
    order.setShuffle (! order.isShuffle(), playlist, currentTrack());
    markChanged();
}

void Player::toggleEven()
{
    even = ! even;
    applyLevelGain (true);
    markChanged();
}

void Player::cycleRepeat()
{
    order.cycleRepeat();
    markChanged();
}

void Player::clear()
{
    // Running scans see the new number and stop, and results already queued are dropped in
    // deliverScan.
    JUCE_ASSERT_MESSAGE_THREAD
    ++playlistGeneration;
    playlist.clear();
    order.clear();
    currentIndex = -1;
    engine.unload();
    stateDirty = playlistDirty = true;
    lastChangeTime = clock();
    callOnChange();
}

//==============================================================================
int Player::wheel (int key)
{
    return keyWheelOrder (key);
}

bool Player::before (SortColumn column, const Track& a, const Track& b)
{
    switch (column)
    {
        case SortColumn::title:
            return platform::naturalCompare (a.title, b.title) < 0;
        case SortColumn::artist:
            return platform::naturalCompare (a.artist, b.artist) < 0;
        case SortColumn::bpm:
            return a.bpm < b.bpm;
        case SortColumn::key:
            return wheel (a.key) < wheel (b.key);
        case SortColumn::lufs:
            return a.lufs < b.lufs;
        case SortColumn::time:
            return a.seconds < b.seconds;
        case SortColumn::none:
        case SortColumn::number:
        default:
            // Ids rise as tracks are added, so sorting by number brings back the order of adding.
            return a.id < b.id;
    }
}

bool Player::sortByTextKeys (SortColumn column, bool ascending)
{
    if (column != SortColumn::title && column != SortColumn::artist)
        return false;

    // One collation key per track instead of collating two texts at every step of the sort: the
    // same order as before(), several times faster on a large playlist.
    std::vector<std::pair<std::string, std::shared_ptr<Track>>> keyed (playlist.size());

    for (size_t i = 0; i < playlist.size(); ++i)
    {
        // The playlist hasn't been touched yet, so a failure here lets sortBy fall back to
        // comparing with before().
        if (! platform::naturalSortKey (column == SortColumn::title ? playlist[i]->title : playlist[i]->artist, keyed[i].first))
            return false;

        keyed[i].second = playlist[i];
    }

    // Descending order swaps the operands instead of reversing the result, so tracks with equal
    // texts keep their relative order both ways.
    std::stable_sort (keyed.begin(),
                      keyed.end(),
                      [ascending] (const auto& a, const auto& b) { return ascending ? a.first < b.first : b.first < a.first; });

    for (size_t i = 0; i < playlist.size(); ++i)
        playlist[i] = std::move (keyed[i].second);

    return true;
}

void Player::sortBy (SortColumn column, bool ascending)
{
    // The current track is remembered by pointer and its row looked up after the sort, so playback
    // goes on undisturbed.
    JUCE_ASSERT_MESSAGE_THREAD
    auto c = currentTrack();
    sortColumn = column;
    sortAscending = ascending;

    if (! sortByTextKeys (column, ascending))
        std::stable_sort (playlist.begin(),
                          playlist.end(),
                          [column, ascending] (const std::shared_ptr<Track>& a, const std::shared_ptr<Track>& b) { return ascending ? before (column, *a, *b) : before (column, *b, *a); });

    currentIndex = indexOf (c);
    stateDirty = playlistDirty = true;
    lastChangeTime = clock();
    callOnChange();
}

void Player::removeRows (const juce::SparseSet<int>& rows)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto c = currentTrack();
    const bool wasPlaying = engine.isActive();

    // These raw pointers are only compared, never followed, so it doesn't matter that erasing may
    // free the tracks.
    std::unordered_set<const Track*> removed;

    for (int r = 0; r < rows.getNumRanges(); ++r)
    {
        const auto range = rows.getRange (r);

        // Range ends are exclusive and cut to the list: a range from 3 to 10 in a list of five
        // tracks covers rows 3 and 4.
        for (int i = std::max (range.getStart(), 0); i < std::min (range.getEnd(), (int) playlist.size()); ++i)
            removed.insert (playlist[(size_t) i].get());
    }

    const auto isRemoved = [&removed] (const std::shared_ptr<Track>& t) { return removed.count (t.get()) > 0; };
    const bool currentRemoved = c != nullptr && removed.count (c.get()) > 0;
    std::shared_ptr<Track> successor;

    // Finds the next row that survives, before rows shift. If rows 2 and 3 go while 2 is current,
    // the track of row 4 follows and ends up at index 2.
    if (currentRemoved)
        for (size_t i = (size_t) currentIndex + 1; i < playlist.size(); ++i)
            if (! isRemoved (playlist[i]))
            {
                successor = playlist[i];
                break;
            }

    if (! removed.empty())
    {
        playlist.erase (std::remove_if (playlist.begin(), playlist.end(), isRemoved), playlist.end());
        order.remove (isRemoved);
    }

    // The old index may now point at another track. With -1, selectTrack below doesn't put that
    // track into the history as if it had been left.
    currentIndex = currentRemoved ? -1 : indexOf (c);

    if (currentRemoved)
    {
        // If music was playing, an unreadable successor is skipped; if it was paused, the
        // successor is just cued.
        advanceOnFailure = wasPlaying;

        if (successor != nullptr)
            selectTrack (indexOf (successor), wasPlaying, 0.0);
        else
            engine.unload();
    }

    stateDirty = playlistDirty = true;
    lastChangeTime = clock();
    callOnChange();
}

//==============================================================================
void Player::addTracks (const juce::Array<juce::File>& files, bool& play, bool severalFiles)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto sizeBefore = playlist.size();

    // Maps each path to its row, which finds duplicates without searching the list for every file.
    std::unordered_map<juce::String, int, StringHash> indexByPath;
    indexByPath.reserve (playlist.size() + (size_t) files.size());

    for (size_t i = 0; i < playlist.size(); ++i)
        indexByPath.emplace (playlist[i]->file.getFullPathName(), (int) i);

    int first = -1;
    playlist.reserve (playlist.size() + (size_t) files.size());
    std::vector<std::shared_ptr<Track>> added;

    for (const auto& file : files)
    {
        // The size before push_back is the row the new track will get: in a list of four, the
        // first new file maps to 4 and the next to 5. The same path twice in one call is therefore
        // caught as well.
        auto [entry, inserted] = indexByPath.emplace (file.getFullPathName(), (int) playlist.size());

        if (! inserted)
        {
            // A file that is already listed isn't added again, but it still counts as the one to
            // play.
            if (first < 0)
                first = entry->second;

            continue;
        }

        if (first < 0)
            first = entry->second;

        auto track = std::make_shared<Track> (file);
        track->id = nextId++;
        playlist.push_back (track);
        analysisWorker.enqueue (track);
        added.push_back (track);
    }

    const bool grew = playlist.size() > sizeBefore;
    // This must come before selectTrack, which takes the started track out of the bag again.
    order.tracksAdded (added);

    // New tracks stand at the end, so the list no longer follows the sorted column.
    if (grew)
        sortColumn = SortColumn::none;

    if (play && first >= 0)
    {
        ++userActions;
        advanceOnFailure = severalFiles;
        selectTrack (first, true, 0.0);
        // Tells the caller that playback has started, so addFiles doesn't ask its folder scan to
        // start something as well.
        play = false;
    }

    if (! files.isEmpty())
    {
        stateDirty = true;
        playlistDirty = playlistDirty || grew;
        lastChangeTime = clock();
        callOnChange();
    }
}

void Player::addFiles (const juce::StringArray& paths, bool play)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::StringArray folders;
    juce::Array<juce::File> files;
    SkippedFiles skipped;

    for (const auto& path : paths)
    {
        const juce::File f (path);

        if (f.isDirectory())
            folders.add (path);
        else if (isAcceptedAudioFile (f) && hasLineBreak (path))
            ++skipped.lineBreaks;
        else if (isAcceptedAudioFile (f))
            files.add (f);
    }

    noteSkipped (skipped);

    std::sort (files.begin(), files.end(), filePathLess);
    // Single files go in right away, ahead of anything from the folders. If one of them starts,
    // play comes back false.
    addTracks (files, play, files.size() > 1);

    if (! folders.isEmpty())
        scanFolders (folders, play);
}

void Player::scanFolders (const juce::StringArray& folders, bool play)
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++pendingScans;

    // The counters are captured now and compared on delivery. The callback can use this directly
    // because the job checks the watch before calling it.
    auto job = std::make_unique<FolderScanJob> (
        folders,
        play,
        playlistGeneration,
        userActions.load(),
        alive.watch(),
        [this] (FolderScanResult&& result) { deliverScan (std::move (result)); },
        scanSteps);

    scans.add ([scan = std::shared_ptr<FolderScanJob> (std::move (job))] { scan->run(); });
}

void Player::deliverScan (FolderScanResult&& result)
{
    // Counted down before the early return, since aborted scans are delivered too.
    JUCE_ASSERT_MESSAGE_THREAD
    --pendingScans;

    if (result.aborted || result.generation != playlistGeneration.load())
        return;

    // Tracks start only if the user did nothing during the scan. When two scans are both to play,
    // the first to start a track raises userActions, and the second just adds its files.
    bool playNow = result.play && result.userActions == userActions.load();
    noteSkipped (result.skipped);
    addTracks (result.files, playNow, true);
}

void Player::noteSkipped (const SkippedFiles& skipped)
{
    // An earlier notice stays up when a later call skipped nothing.
    if (skipped.total() == 0)
        return;

    lastSkipped = skipped;
    lastSkippedTime = clock();
    callOnChange();
}

juce::String Player::skippedNotice() const
{
    // The notice lasts ten seconds from the last skip.
    if (lastSkipped.total() == 0 || clock() - lastSkippedTime > 10000)
        return {};

    const auto n = lastSkipped.total();
    const juce::String files = juce::String (n) + (n == 1 ? " FILE SKIPPED: " : " FILES SKIPPED: ");

    if (lastSkipped.lineBreaks == 0)
        return files + (n == 1 ? "ITS NAME IS NOT UTF-8" : "THEIR NAMES ARE NOT UTF-8");

    if (lastSkipped.notUtf8 == 0)
        return files + (n == 1 ? "A LINE BREAK IN ITS NAME" : "LINE BREAKS IN THEIR NAMES");

    return files + "NAMES NOT UTF-8 OR WITH LINE BREAKS";
}

//==============================================================================
void Player::markChanged()
{
    // Marks only the settings; the playlist has its own flag, so a pause or a volume save doesn't
    // rewrite the whole list. Each change restarts the timer's waiting time, which joins a burst
    // of changes into one save.
    stateDirty = true;
    lastChangeTime = clock();
    callOnChange();
}

void Player::callOnChange()
{
    if (onChange != nullptr)
        onChange();
}

//==============================================================================
void Player::restoreState (juce::PropertiesFile& props)
{
    JUCE_ASSERT_MESSAGE_THREAD
    settings = &props;

    // Shuffle stays off while the list loads and is turned on at the end, when the restored track
    // is known and can be left out of the bag.
    order.setShuffle (false, playlist, nullptr);
    even = props.getBoolValue ("even", false);
    // Limited to the enum's values, so a stored 7 becomes 2, repeat one.
    order.setRepeat ((RepeatMode) juce::jlimit (0, 2, props.getIntValue ("repeat", 0)));

    // Clamped before it narrows to float, where a huge finite value would turn infinite.
    const auto volume = props.getDoubleValue ("volume", 0.8);
    engine.setVolume (std::isfinite (volume) ? (float) juce::jlimit (0.0, 1.0, volume) : 0.8f);

    bool play = false;
    addTracks (PlaylistFile::read (getPlaylistFile()), play, false);

    const auto current = props.getValue ("current");

    // juce::File expects an absolute path, so an empty or relative text is not turned into one.
    if (platform::isAbsolutePathText (current))
    {
        const juce::File currentFile (current);

        for (size_t i = 0; i < playlist.size(); ++i)
        {
            if (playlist[i]->file == currentFile)
            {
                const auto p = props.getDoubleValue ("position", 0.0);
                // The track is cued without playing; a negative or non-finite position becomes the
                // start.
                selectTrack ((int) i, false, std::isfinite (p) && p > 0.0 ? p : 0.0);
                break;
            }
        }
    }

    if (props.getBoolValue ("shuffle", false))
    {
        order.setShuffle (true, playlist, currentTrack());
        markChanged();
    }

    markChanged();
    // The steps above set both flags although nothing differs from what is stored, so they are
    // cleared last.
    stateDirty = false;
    playlistDirty = false;

    // The periodic save during playback counts from here, not from the machine's start.
    lastSaveTime = clock();
}

void Player::saveState (juce::PropertiesFile& props)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (playlistDirty)
    {
        juce::StringArray paths;
        paths.ensureStorageAllocated ((int) playlist.size());

        for (const auto& t : playlist)
            paths.add (t->file.getFullPathName());

        // The flag falls only after a successful write, so the next save tries the list again.
        if (dataFolder.createDirectory() && PlaylistFile::write (getPlaylistFile(), paths))
            playlistDirty = false;
    }

    auto c = currentTrack();
    props.setValue ("current", c != nullptr ? c->file.getFullPathName() : juce::String());
    props.setValue ("position", position());
    props.setValue ("shuffle", order.isShuffle());
    props.setValue ("repeat", (int) order.getRepeat());
    props.setValue ("even", even);
    props.setValue ("volume", (double) engine.getVolume());

    if (onSaveSettings != nullptr)
        onSaveSettings (props);
}

//==============================================================================
int Player::nextIndex (bool wrap)
{
    return order.nextIndex (playlist, currentIndex, wrap);
}

void Player::onTrackEnded()
{
    // The end of a track moves on without the user, so unreadable tracks that follow are passed
    // over.
    advanceOnFailure = true;

    if (order.getRepeat() == RepeatMode::one)
    {
        // The track is still loaded, so it is rewound and not requested again.
        engine.seek (0.0);
        engine.play();
        return;
    }

    const auto i = nextIndex (false);

    if (i >= 0)
    {
        selectTrack (i, true, 0.0);
        return;
    }

    // The list has run out: the next selection is only cued, and a failed load leaves it in place.
    advanceOnFailure = false;

    // Without shuffle dealNewRound gives nullptr, and the first row is cued.
    if (auto first = order.dealNewRound (playlist, currentTrack()))
        selectTrack (indexOf (first), false, 0.0);
    else
        selectTrack (0, false, 0.0);
}

void Player::onLoadResult (juce::uint64 token, bool ok)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto t = currentTrack();

    // Answers to requests that a newer selection has replaced are ignored.
    if (token != loadToken || t == nullptr)
        return;

    t->unreadable = ! ok;

    // A track that stays where it is changes nothing that is saved: its request was marked when
    // it was made, and a track cued by the restore must not cause a save of its own.
    if (ok)
    {
        failedLoads = 0;
        callOnChange();
        return;
    }

    if (! advanceOnFailure)
    {
        callOnChange();
        return;
    }

    // Counts failures since the last successful load. With repeat all and three unreadable tracks,
    // the third failure stops the chain, which would otherwise go round forever.
    ++failedLoads;

    if (failedLoads >= (int) playlist.size() || playlist.empty())
    {
        markChanged();
        return;
    }

    const auto index = nextIndex (false);

    // The same row again would only repeat the failure.
    if (index < 0 || index == currentIndex)
    {
        markChanged();
        return;
    }

    // Keeps the intent of the failed request: a cued track is followed by a cued one, a playing
    // one by one that plays.
    selectTrack (index, loadAutoplay, 0.0);
}

//==============================================================================
float Player::levellingGainDb (const Track& t) noexcept
{
    float g = 0.0f;

    // Our loudness of a mono file is already that of the same audio on both sides, as it plays.
    if (t.analysed && t.lufs > -70.0f)
    {
        // A boost is held to 12 dB and to a peak of -0.5: a track that needs 15 dB and peaks at -6
        // gets min (5.5, 12, 15) = 5.5 dB. One that needs -4 gets all of it if its peak allows.
        const float c = levelTargetLufs - t.lufs;
        g = c < -20.0f ? -20.0f : std::min ({ -0.5f - t.peak, 12.0f, c });

        // A float file can peak far above full scale; the cut stays within its limit all the same.
        g = std::max (g, -20.0f);
    }

    // A NaN peak passes through std::min and std::max, because comparisons with it are false, and
    // becomes no gain here.
    return std::isfinite (g) ? g : 0.0f;
}

void Player::applyLevelGain (bool slow)
{
    auto t = currentTrack();
    engine.setLevelGainDb (even && t != nullptr ? levellingGainDb (*t) : 0.0f, slow);
}

void Player::onTrackChanged (const std::shared_ptr<Track>& t)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (t == nullptr)
        return;

    if (t == currentTrack())
    {
        // The analysis may finish while the track plays, so its level moves slowly instead of
        // jumping.
        applyLevelGain (true);

        // The token check makes sure that what is unloaded is this track and not an earlier one
        // still in the engine.
        if (t->analysed && t->unreadable && engine.getCurrentToken() == loadToken && engine.getLengthSeconds() > 0.0)
            engine.unload();
    }
    else
    {
        // The worker may have filled these in after the user moved on to another track.
        keepOnlyWhileCurrent (*t);
    }

    if (sortColumn != SortColumn::none)
    {
        const auto i = indexOf (t);

        if (i >= 0)
        {
            // New values may put the track out of order. Rows don't move; the list just stops
            // counting as sorted. Only this track changed, so its two neighbours are enough to
            // check: with 120, 125, 130 ascending, 125 becoming 128 keeps the sort and 131 ends
            // it. Equal values don't break it.
            const auto breaksOrder = [this] (const Track& a, const Track& b) { return sortAscending ? before (sortColumn, a, b) : before (sortColumn, b, a); };

            if ((i > 0 && breaksOrder (*t, *playlist[(size_t) i - 1]))
                || (i + 1 < (int) playlist.size() && breaksOrder (*playlist[(size_t) i + 1], *t)))
                sortColumn = SortColumn::none;
        }
    }

    callOnChange();
}

//==============================================================================
void Player::setClock (Clock newClock)
{
    // An empty function brings back the millisecond counter, so clock can be called without a
    // check.
    JUCE_ASSERT_MESSAGE_THREAD
    clock = newClock != nullptr ? std::move (newClock) : Clock ([] { return juce::Time::getMillisecondCounter(); });
}

void Player::timerCallback()
{
    engine.housekeeping();

    // An end signal from a load that has since been replaced must not advance the list.
    if (engine.takeFinished() && engine.getCurrentToken() == loadToken)
        onTrackEnded();

    // Nothing is saved until restoreState has supplied the settings, so an empty start can't
    // overwrite the stored state.
    if (settings == nullptr)
        return;

    const auto now = clock();

    // Changes are saved once three seconds pass without another. During playback a save also comes
    // every 30 seconds, because the moving position doesn't mark the state as changed.
    if ((stateDirty && now - lastChangeTime > 3000) || (engine.isActive() && now - lastSaveTime > 30000))
    {
        saveState (*settings);
        settings->saveIfNeeded();
        stateDirty = false;
        lastSaveTime = now;
    }
}
} // namespace ovrinplayer
