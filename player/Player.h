#pragma once

#include "AnalysisWorker.h"
#include "FolderScanJob.h"
#include "PlayOrder.h"
#include "ScanThread.h"
#include "Track.h"

#include "engine/Engine.h"
#include "platform/LifetimeToken.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ovrinplayer
{
/** The playlist's sort columns, numbered as the drawer's header columns. */
enum class SortColumn
{
    none = 0,
    number = 1,
    title = 2,
    artist = 3,
    bpm = 4,
    key = 5,
    lufs = 6,
    time = 7
};

/** Owns the playlist and everything that plays it: the engine, the analysis worker and the
    thread of folder scans; the play order with shuffle, repeat and loudness levelling; the transport;
    what plays after a track ends or fails to load; sorting and removal; and the 20 Hz timer that
    runs the engine's housekeeping, the end of tracks and the autosave. Message thread only.
*/
class Player : public juce::Timer
{
public:
    /** The seed deals the shuffles: the same seed, the same order. */
    Player (const juce::File& dataFolder, bool deviceEnabled, PlayOrder::Random::result_type shuffleSeed = PlayOrder::randomSeed());
    ~Player() override;

    //==============================================================================
    std::shared_ptr<Track> currentTrack() const;
    /** The index of that very track object, or -1. */
    int indexOf (const std::shared_ptr<Track>& track) const;
    /** Seconds into the current track (the start of the pending load while one is on its way). */
    double position() const;
    double length() const;

    const std::vector<std::shared_ptr<Track>>& getPlaylist() const noexcept { return playlist; }
    int getCurrentIndex() const noexcept { return currentIndex; }
    bool isShuffle() const noexcept { return order.isShuffle(); }
    bool isEven() const noexcept { return even; }
    RepeatMode getRepeat() const noexcept { return order.getRepeat(); }
    /** The column the playlist is known to be sorted by; none when not known sorted. */
    SortColumn getSortColumn() const noexcept { return sortColumn; }
    bool isSortAscending() const noexcept { return sortAscending; }
    Engine& getEngine() noexcept { return engine; }
    const Engine& getEngine() const noexcept { return engine; }
    AnalysisWorker& getAnalysisWorker() noexcept { return analysisWorker; }
    const juce::File& getDataFolder() const noexcept { return dataFolder; }
    juce::File getPlaylistFile() const { return dataFolder.getChildFile ("playlist.txt"); }
    /** Folder scans started and not yet delivered. */
    int getPendingScans() const noexcept { return pendingScans; }
    /** The steps every folder scan of this player took (entries looked at, sort steps); it
        outlives the player, so that the end of a scan can be checked after it.
    */
    std::shared_ptr<const std::atomic<juce::int64>> getScanSteps() const noexcept { return scanSteps; }
    /** What the last additions left out and why, for the ten seconds after them; else empty. */
    juce::String skippedNotice() const;
    /** The files the last additions left out (cleared by the next addition that leaves none out). */
    const SkippedFiles& getLastSkipped() const noexcept { return lastSkipped; }
    const std::vector<std::shared_ptr<Track>>& getShuffleBag() const noexcept { return order.getShuffleBag(); }
    const std::vector<std::shared_ptr<Track>>& getHistory() const noexcept { return order.getHistory(); }
    juce::uint64 getLoadToken() const noexcept { return loadToken; }
    bool isStateDirty() const noexcept { return stateDirty; }
    bool isPlaylistDirty() const noexcept { return playlistDirty; }

    //==============================================================================
    /** Makes a track current and loads it; out-of-range indices change nothing. */
    void selectTrack (int index, bool play, double startSeconds);
    /** The user chose a row. */
    void playIndex (int index);
    void playPause();
    void stop();
    void next();
    void previous();
    void toggleShuffle();
    void toggleEven();
    void cycleRepeat();
    void clear();
    void removeRows (const juce::SparseSet<int>& rows);
    void sortBy (SortColumn column, bool ascending);
    /** Appends one track per new file (a file already present is not added again); with play set,
        starts the first of them and clears play.
    */
    void addTracks (const juce::Array<juce::File>& files, bool& play, bool severalFiles);
    /** Audio files are added at once in natural order, folders are scanned in the background. */
    void addFiles (const juce::StringArray& paths, bool play);
    void scanFolders (const juce::StringArray& folders, bool play);
    /** Something the state file or the settings hold changed: saved about 3 s later. */
    void markChanged();

    void restoreState (juce::PropertiesFile& settings);
    void saveState (juce::PropertiesFile& settings);

    //==============================================================================
    /** The index that plays when the current track ends (wrap: as if repeat all were on); -1 for none. */
    int nextIndex (bool wrap);
    void onLoadResult (juce::uint64 token, bool ok);
    /** The analysis worker wrote new values into a track. */
    void onTrackChanged (const std::shared_ptr<Track>& track);
    void timerCallback() override;

    /** Milliseconds on a counter that only moves forward, for the autosave and the notice of
        skipped files; the framework's unless a test moves its own.
    */
    using Clock = std::function<juce::uint32()>;
    void setClock (Clock newClock);

    /** The strict order of two tracks for a sort column. */
    static bool before (SortColumn column, const Track& a, const Track& b);
    /** A key's place on the key wheel: the minor key just before its relative major; 99 for none. */
    static int wheel (int key);

    /** Called after every change the screens or the drawer must show. */
    std::function<void()> onChange;
    /** Called at the end of saveState, for the application's own keys. */
    std::function<void (juce::PropertiesFile&)> onSaveSettings;

    /** The level gain that brings a track towards levelTargetLufs while levelling is on: within
        12 dB of boost, 0.5 dB of headroom under its peak and 20 dB of cut; 0 for a track not
        measured, silent or with values that are not numbers.
    */
    static float levellingGainDb (const Track& track) noexcept;

    static constexpr float levelTargetLufs = -14.0f;

private:
    /** The title and artist sorts by collation keys; false for other columns or without keys. */
    bool sortByTextKeys (SortColumn column, bool ascending);
    void onTrackEnded();
    void applyLevelGain (bool slow);
    void deliverScan (FolderScanResult&& result);
    void noteSkipped (const SkippedFiles& skipped);
    void callOnChange();

    Engine engine;
    std::vector<std::shared_ptr<Track>> playlist;
    int currentIndex = -1;
    PlayOrder order;
    bool even = false;
    SortColumn sortColumn = SortColumn::none;
    bool sortAscending = true;
    platform::LifetimeToken alive;
    juce::File dataFolder;

    // Read by the scan jobs, so declared before the scan thread that waits for them.
    std::atomic<int> playlistGeneration { 0 };
    std::atomic<int> userActions { 0 };

    AnalysisWorker analysisWorker;
    ScanThread scans;
    juce::uint64 loadToken = 0;
    double loadStartSeconds = 0.0;
    juce::int64 nextId = 0;
    bool advanceOnFailure = false;
    bool loadAutoplay = false;
    bool stateDirty = false;
    bool playlistDirty = false;
    int failedLoads = 0;
    int pendingScans = 0;
    FolderScanJob::StepCounter scanSteps = std::make_shared<std::atomic<juce::int64>> (0);
    SkippedFiles lastSkipped;
    juce::uint32 lastSkippedTime = 0;
    juce::PropertiesFile* settings = nullptr;
    juce::uint32 lastChangeTime = 0;
    juce::uint32 lastSaveTime = 0;
    Clock clock { [] { return juce::Time::getMillisecondCounter(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Player)
};
} // namespace ovrinplayer
