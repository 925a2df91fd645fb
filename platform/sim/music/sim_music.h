// The simulated music area: account and authorization from the world's
// "music" section, a catalog, the application player, the remote-command and
// now-playing centres, and the web API's data request sent over real HTTP to
// a simulated service (in process unless the world names an external one).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/platform/music.h"
#include "kestrune/support/json.h"
#include "platform/sim/action_log.h"
#include "platform/sim/music/music_service.h"
#include "platform/sim/music/web_client.h"
#include "platform/sim/timer_thread.h"

namespace kestrune::sim {

// A "player" latency or failure schedule: a latency in seconds (or never),
// and the 1-based call counts that fail.
struct PlayerFault {
  std::optional<double> latency = 0.0;  // nothing: never takes effect
  std::set<int> failOn;
  int calls = 0;
};

class MusicControl;

// A catalog song as the world writes it (docs/world.md, "music.catalog").
platform::Song songFromWorld(const Json& song);

class SimMusic final : public platform::Music {
 public:
  // `music` is the world's "music" section; throws std::runtime_error.
  SimMusic(const Json& music, ActionLog log);
  // With a log owned elsewhere (the backend's), kept alive by `log`. Given
  // the main thread's dispatcher, web answers are read on the main thread
  // (make and destroy the area there).
  SimMusic(const Json& music, std::shared_ptr<const ActionLog> log,
           platform::MainDispatcher* mainThread = nullptr);
  ~SimMusic() override;

  std::string webApiRoot() const override;
  platform::AuthorizationStatus authorizationStatus() override;
  void requestAuthorization(platform::Completion<platform::AuthorizationStatus> done) override;
  void developerToken(platform::Completion<std::string> done) override;
  void currentSubscription(platform::Completion<platform::MusicSubscription> done) override;

  void searchCatalog(platform::CatalogSearchRequest request,
                     platform::Completion<platform::CatalogSearchResponse> done) override;
  void nextBatch(std::string token, int limit,
                 platform::Completion<platform::MusicItemCollection> done) override;
  void loadTracks(platform::MusicItem item,
                  platform::Completion<std::optional<platform::MusicItemCollection>> done) override;
  void catalogSongsByIsrc(std::string isrc,
                          platform::Completion<std::vector<platform::Song>> done) override;
  void catalogSongsById(std::vector<std::string> ids,
                        platform::Completion<std::vector<platform::Song>> done) override;

  platform::PlaybackStatus playbackStatus() override;
  double playbackTime() override;
  void setPlaybackTime(double seconds) override;
  std::optional<platform::ShuffleMode> shuffleMode() override;
  void setShuffleMode(platform::ShuffleMode mode) override;
  std::optional<platform::RepeatMode> repeatMode() override;
  void setRepeatMode(platform::RepeatMode mode) override;
  std::optional<platform::QueueEntry> currentEntry() override;
  std::size_t queueEntryCount() override;
  std::vector<platform::QueueEntry> queueEntries(std::size_t limit) override;
  void setQueue(std::vector<platform::MusicItem> items) override;
  void insertIntoQueue(std::vector<platform::MusicItem> items, platform::QueueInsertion where,
                       platform::Completion<platform::Done> done) override;
  void play(platform::Completion<platform::Done> done) override;
  void skipToNextEntry(platform::Completion<platform::Done> done) override;
  void skipToPreviousEntry(platform::Completion<platform::Done> done) override;
  void pause() override;
  void stop() override;
  std::unique_ptr<platform::MusicObservation> observePlayerState(
      std::function<void()> observer) override;
  std::unique_ptr<platform::MusicObservation> observeQueue(std::function<void()> observer) override;

  void addRemoteCommandTarget(platform::RemoteCommand command,
                              platform::RemoteCommandHandler handler) override;
  void setNowPlayingInfo(std::optional<platform::NowPlayingInfo> info) override;
  void setNowPlayingState(platform::NowPlayingState state) override;

  void dataRequest(platform::WebRequest request,
                   platform::Completion<platform::WebResponse> done) override;

  // A control-channel change (docs/world.md); an error text when refused.
  // Runs on the control thread.
  std::optional<std::string> applyControl(const Json& change);

  struct Observers;
  struct PlayerState;
  struct Catalog;

 private:
  void loadAccount(const Json& music);
  void loadCatalog(const Json& catalog);
  void loadPlayer(const Json& player);
  // Runs a latency-and-failure schedule, then `effect` (under the state lock).
  void schedule(PlayerFault& fault, const char* op, platform::Completion<platform::Done> done,
                std::function<void()> effect);
  // Every change of the player ends in one of these two, which also retime
  // the end of the current song.
  void notifyState();
  void notifyQueue();
  // Song ends (sim_player.cc): the current song's duration, when it is known
  // and positive; when the real clock will reach it; what the stand-in's
  // thread does then.
  std::optional<double> songDurationLocked() const;
  std::optional<double> secondsToSongEndLocked() const;
  void followSongEnd();
  void checkSongEndLocked(double wait);
  void songEndDue(std::chrono::steady_clock::time_point due);
  bool endSongLocked();
  std::optional<std::string> triggerRemote(const Json& change);
  std::optional<std::string> changePlayer(const Json& change);
  double positionLocked() const;
  void setStatusLocked(platform::PlaybackStatus status);
  std::vector<platform::QueueEntry> entriesFor(const std::vector<platform::MusicItem>& items);
  void record(Json action) const { log_->record(std::move(action)); }
  // Gives a catalog, subscription or player call the platform's default
  // deadline: when `done` has not run by then, it runs with a time-out
  // error, and the call's own later completion is dropped.
  template <class T>
  platform::Completion<T> withDeadline(const char* call, platform::Completion<T> done);
  // A completion the simulated system never calls, kept as the real one
  // would keep it (dropping it would tell the caller something).
  void keepUnanswered(std::shared_ptr<void> completion);

  std::shared_ptr<const ActionLog> log_;
  TimerThread thread_;

  // Account.
  mutable std::mutex accountMutex_;
  platform::AuthorizationStatus authorization_;
  std::string authorizationAnswer_ = "granted";  // granted | refused | never
  double authorizationDelay_ = 0;
  std::string developerToken_;
  std::string userToken_;
  std::optional<platform::TokenRequestError::Case> developerError_;
  std::optional<platform::TokenRequestError::Case> userError_;
  platform::MusicSubscription subscription_;
  std::optional<platform::SubscriptionError::Case> subscriptionError_;
  double subscriptionDelay_ = 0;
  std::vector<std::shared_ptr<void>> unanswered_;

  // Web.
  std::unique_ptr<MusicService> ownService_;
  std::string serviceUrl_;
  double timeoutScale_ = 1;
  // The default deadline, as the program would wait it out unscaled.
  static constexpr double kDeadlineSeconds = 60;

  std::unique_ptr<Catalog> catalog_;
  std::unique_ptr<PlayerState> player_;
  std::shared_ptr<Observers> observers_;

  std::mutex remoteMutex_;
  std::map<platform::RemoteCommand, std::vector<platform::RemoteCommandHandler>> remote_;

  std::unique_ptr<MusicControl> control_;
  // Last: requests in flight complete through the members above.
  std::unique_ptr<WebClient> client_;
};

}  // namespace kestrune::sim
