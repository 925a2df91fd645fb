#include "native/songloom/Sources/songloom/player.h"

#include <cmath>

#include <asio/post.hpp>

#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {

using platform::PlaybackStatus;
using platform::RemoteCommand;
using platform::RemoteCommandEvent;
using platform::RemoteCommandStatus;

// Platform threads hold this, not the player: every use of `player` happens
// on the main thread, where the destructor also clears it.
struct PlayerLiveness {
  Player* player = nullptr;
};

namespace {

void ignoreOutcome(platform::Outcome<platform::Done>) {}

}  // namespace

Player::Player(platform::Music& music, asio::any_io_executor mainExecutor)
    : music(music),
      executor_(std::move(mainExecutor)),
      liveness_(std::make_shared<PlayerLiveness>(PlayerLiveness{this})) {
  registerRemoteCommands();
  auto liveness = liveness_;
  auto executor = executor_;
  stateObserver_ = music.observePlayerState([liveness, executor] {
    asio::post(executor, [liveness] {
      if (liveness->player) liveness->player->updateNowPlaying();
    });
  });
  watchQueue();
}

Player::~Player() { liveness_->player = nullptr; }

void Player::registerRemoteCommands() {
  auto liveness = liveness_;
  auto executor = executor_;
  // Each target answers at once and leaves the work to the main thread.
  auto target = [&](RemoteCommand command, void (*action)(Player&)) {
    music.addRemoteCommandTarget(command, [liveness, executor, action](const RemoteCommandEvent&) {
      asio::post(executor, [liveness, action] {
        if (liveness->player) action(*liveness->player);
      });
      return RemoteCommandStatus::success;
    });
  };
  target(RemoteCommand::play, [](Player& p) { p.music.play(ignoreOutcome); });
  target(RemoteCommand::pause, [](Player& p) { p.music.pause(); });
  target(RemoteCommand::togglePlayPause, [](Player& p) {
    if (p.music.playbackStatus() == PlaybackStatus::playing) {
      p.music.pause();
    } else {
      p.music.play(ignoreOutcome);
    }
  });
  target(RemoteCommand::nextTrack, [](Player& p) { p.music.skipToNextEntry(ignoreOutcome); });
  target(RemoteCommand::previousTrack,
         [](Player& p) { p.music.skipToPreviousEntry(ignoreOutcome); });
  music.addRemoteCommandTarget(
      RemoteCommand::changePlaybackPosition, [liveness, executor](const RemoteCommandEvent& event) {
        if (event.command != RemoteCommand::changePlaybackPosition || !event.positionTime)
          return RemoteCommandStatus::commandFailed;
        double position = *event.positionTime;
        // A position that is not a finite, non-negative time would leave the
        // player (and every reply that reports it) unusable.
        if (!std::isfinite(position) || position < 0) return RemoteCommandStatus::commandFailed;
        asio::post(executor, [liveness, position] {
          if (liveness->player) liveness->player->music.setPlaybackTime(position);
        });
        return RemoteCommandStatus::success;
      });
}

void Player::watchQueue() {
  auto liveness = liveness_;
  auto executor = executor_;
  queueObserver_ = music.observeQueue([liveness, executor] {
    asio::post(executor, [liveness] {
      if (liveness->player) liveness->player->updateNowPlaying();
    });
  });
}

namespace {

// Reply and now-playing values must stay finite: a NaN cannot be written as
// JSON.
double finiteTime(double seconds) { return std::isfinite(seconds) ? seconds : 0; }

}  // namespace

void Player::updateNowPlaying() {
  auto entry = music.currentEntry();
  if (!entry) {
    music.setNowPlayingInfo(std::nullopt);
    return;
  }
  bool playing = music.playbackStatus() == PlaybackStatus::playing;
  platform::NowPlayingInfo info;
  info.title = entry->title;
  info.artist = entry->subtitle.value_or("");
  info.elapsedPlaybackTime = finiteTime(music.playbackTime());
  info.playbackRate = playing ? 1.0 : 0.0;
  if (const platform::Song* song = entry->song()) info.playbackDuration = song->duration;
  music.setNowPlayingInfo(std::move(info));
  music.setNowPlayingState(playing ? platform::NowPlayingState::playing
                                   : platform::NowPlayingState::paused);
}

Json Player::playback() {
  PlaybackStatus status = music.playbackStatus();
  auto shuffle = music.shuffleMode();
  auto repeat = music.repeatMode();
  Json state = Json::object();
  state["player"] = "Kestrune";
  state["playing"] = status == PlaybackStatus::playing;
  state["state"] = std::string(platform::playbackStatusName(status));
  state["position_seconds"] = finiteTime(music.playbackTime());
  state["shuffle"] = shuffle == platform::ShuffleMode::songs;
  state["repeat"] = repeat == platform::RepeatMode::one   ? "one"
                    : repeat == platform::RepeatMode::all ? "all"
                                                          : "off";
  auto entry = music.currentEntry();
  if (!entry) return state;
  state["title"] = entry->title;
  state["artist"] = entry->subtitle.value_or("");
  state["queue_entry_id"] = entry->id;
  if (const platform::Song* song = entry->song()) {
    if (song->duration) state["duration_seconds"] = *song->duration;
    state["current_item"] = stores.currentSongRow(*song);
  }
  return state;
}

void Player::requireAccess() {
  if (music.authorizationStatus() == platform::AuthorizationStatus::authorized) return;
  music.stop();
  stores.forgetSelections();
  throw PlayerError{"permission_required",
                    "Connect Apple Music in Apps and allow Music access in macOS Privacy & "
                    "Security \xE2\x86\x92 Media & Apple Music."};
}

}  // namespace kestrune::songloom
