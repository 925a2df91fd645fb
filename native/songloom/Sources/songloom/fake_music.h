// An instant, in-process music platform for logic tests and fuzzing: every
// call completes at once with the state below, and every call is counted.
// Header-only so that the program never links it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/music.h"

namespace kestrune::songloom::testing {

class FakeMusic final : public platform::Music {
 public:
  using Status = platform::AuthorizationStatus;

  // State a test sets.
  Status authorization = Status::authorized;
  platform::MusicSubscription subscription{true, true};
  std::function<platform::WebResponse(const platform::WebRequest&)> web =
      [](const platform::WebRequest&) {
        return platform::WebResponse{200, "{}"};
      };
  std::exception_ptr webError;
  platform::PlaybackStatus status = platform::PlaybackStatus::stopped;
  double time = 0;
  std::optional<platform::ShuffleMode> shuffle;
  std::optional<platform::RepeatMode> repeat;
  std::vector<platform::QueueEntry> queue;
  std::optional<std::size_t> current;

  // What the logic did.
  std::vector<platform::WebRequest> requests;
  std::vector<std::optional<platform::NowPlayingInfo>> nowPlaying;
  std::vector<platform::NowPlayingState> nowPlayingStates;
  std::map<platform::RemoteCommand, platform::RemoteCommandHandler> remote;
  std::function<void()> stateObserver;
  std::function<void()> queueObserver;
  int stops = 0;

  std::string webApiRoot() const override { return "https://api.music.apple.com/v1/"; }
  Status authorizationStatus() override { return authorization; }
  void requestAuthorization(platform::Completion<Status> done) override {
    if (authorization == Status::notDetermined) authorization = Status::authorized;
    done(platform::Outcome<Status>::success(authorization));
  }
  void developerToken(platform::Completion<std::string> done) override {
    done(platform::Outcome<std::string>::success("fake-developer-token"));
  }
  void currentSubscription(platform::Completion<platform::MusicSubscription> done) override {
    done(platform::Outcome<platform::MusicSubscription>::success(subscription));
  }
  void searchCatalog(platform::CatalogSearchRequest,
                     platform::Completion<platform::CatalogSearchResponse> done) override {
    done(platform::Outcome<platform::CatalogSearchResponse>::success({}));
  }
  void nextBatch(std::string, int,
                 platform::Completion<platform::MusicItemCollection> done) override {
    done(platform::Outcome<platform::MusicItemCollection>::success({}));
  }
  void loadTracks(
      platform::MusicItem,
      platform::Completion<std::optional<platform::MusicItemCollection>> done) override {
    done(platform::Outcome<std::optional<platform::MusicItemCollection>>::success(std::nullopt));
  }
  void catalogSongsByIsrc(std::string,
                          platform::Completion<std::vector<platform::Song>> done) override {
    done(platform::Outcome<std::vector<platform::Song>>::success({}));
  }
  void catalogSongsById(std::vector<std::string>,
                        platform::Completion<std::vector<platform::Song>> done) override {
    done(platform::Outcome<std::vector<platform::Song>>::success({}));
  }
  platform::PlaybackStatus playbackStatus() override { return status; }
  double playbackTime() override { return time; }
  void setPlaybackTime(double seconds) override { time = seconds; }
  std::optional<platform::ShuffleMode> shuffleMode() override { return shuffle; }
  void setShuffleMode(platform::ShuffleMode mode) override { shuffle = mode; }
  std::optional<platform::RepeatMode> repeatMode() override { return repeat; }
  void setRepeatMode(platform::RepeatMode mode) override { repeat = mode; }
  std::optional<platform::QueueEntry> currentEntry() override {
    if (!current || *current >= queue.size()) return std::nullopt;
    return queue[*current];
  }
  std::size_t queueEntryCount() override { return queue.size(); }
  std::vector<platform::QueueEntry> queueEntries(std::size_t limit) override {
    return std::vector<platform::QueueEntry>(queue.begin(),
                                             queue.begin() + std::min(limit, queue.size()));
  }
  void setQueue(std::vector<platform::MusicItem>) override {}
  void insertIntoQueue(std::vector<platform::MusicItem>, platform::QueueInsertion,
                       platform::Completion<platform::Done> done) override {
    done(platform::Outcome<platform::Done>::success({}));
  }
  void play(platform::Completion<platform::Done> done) override {
    status = platform::PlaybackStatus::playing;
    done(platform::Outcome<platform::Done>::success({}));
  }
  void skipToNextEntry(platform::Completion<platform::Done> done) override {
    done(platform::Outcome<platform::Done>::success({}));
  }
  void skipToPreviousEntry(platform::Completion<platform::Done> done) override {
    done(platform::Outcome<platform::Done>::success({}));
  }
  void pause() override { status = platform::PlaybackStatus::paused; }
  void stop() override {
    status = platform::PlaybackStatus::stopped;
    ++stops;
  }
  std::unique_ptr<platform::MusicObservation> observePlayerState(std::function<void()> o) override {
    stateObserver = std::move(o);
    return std::make_unique<platform::MusicObservation>();
  }
  std::unique_ptr<platform::MusicObservation> observeQueue(std::function<void()> o) override {
    queueObserver = std::move(o);
    return std::make_unique<platform::MusicObservation>();
  }
  void addRemoteCommandTarget(platform::RemoteCommand c,
                              platform::RemoteCommandHandler h) override {
    remote[c] = std::move(h);
  }
  void setNowPlayingInfo(std::optional<platform::NowPlayingInfo> info) override {
    nowPlaying.push_back(std::move(info));
  }
  void setNowPlayingState(platform::NowPlayingState state) override {
    nowPlayingStates.push_back(state);
  }
  void dataRequest(platform::WebRequest request,
                   platform::Completion<platform::WebResponse> done) override {
    requests.push_back(request);
    if (webError) return done(platform::Outcome<platform::WebResponse>::failure(webError));
    done(platform::Outcome<platform::WebResponse>::success(web(request)));
  }
};

}  // namespace kestrune::songloom::testing
