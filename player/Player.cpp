#include "Player.h"

namespace ovrinplayer
{
Player::Player (const juce::File& folder, bool deviceEnabled)
    : engine (deviceEnabled)
    , dataFolder (folder)
    , analysisWorker (folder.getChildFile ("analysis.cache"), [] (const std::shared_ptr<Track>&) {})
{
}

Player::~Player() { *alive = false; }

std::shared_ptr<Track> Player::currentTrack() const { return {}; }
int Player::indexOf (const std::shared_ptr<Track>&) const { return -1; }
double Player::position() const { return 0.0; }
double Player::length() const { return 0.0; }
void Player::selectTrack (int, bool, double) {}
void Player::playIndex (int) {}
void Player::playPause() {}
void Player::stop() {}
void Player::next() {}
void Player::previous() {}
void Player::toggleShuffle() {}
void Player::toggleEven() {}
void Player::cycleRepeat() {}
void Player::clear() {}
void Player::removeRows (const juce::SparseSet<int>&) {}
void Player::sortBy (int, bool) {}
void Player::addTracks (const juce::Array<juce::File>&, bool&, bool) {}
void Player::addFiles (const juce::StringArray&, bool) {}
void Player::scanFolders (const juce::StringArray&, bool) {}
void Player::markChanged() {}
void Player::restoreState (juce::PropertiesFile&) {}
void Player::saveState (juce::PropertiesFile&) {}
int Player::nextIndex (bool) { return -1; }
void Player::onLoadResult (juce::uint64, bool) {}
void Player::onTrackChanged (const std::shared_ptr<Track>&) {}
void Player::timerCallback() {}
bool Player::before (int, const Track&, const Track&) { return false; }
int Player::wheel (int) { return 99; }
void Player::refillShuffleBag() {}
void Player::onTrackEnded() {}
void Player::applyLevelGain (bool) {}
void Player::deliverScan (FolderScanResult&&) {}
void Player::callOnChange() {}
} // namespace ovrinplayer
