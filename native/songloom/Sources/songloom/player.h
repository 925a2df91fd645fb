// The process's one state holder: the application music player, the stores
// behind handles and cursors, the remote-command targets and the now-playing
// publication. Lives on the main thread for the whole process; every member
// is touched only there.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "kestrune/platform/music.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/json.h"
#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/stores.h"
#include "native/songloom/Sources/songloom/web_api.h"

namespace kestrune::songloom {

struct PlayerLiveness;

class Player {
 public:
  // Registers the remote-command targets and the change observers; their
  // work is posted to `mainExecutor`.
  Player(platform::Music& music, asio::any_io_executor mainExecutor);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  platform::Music& music;
  Stores stores;
  // Where the Music app is looked up and opened; null in a build without a
  // workspace (open_app then answers app_unavailable).
  platform::Workspace* workspace = nullptr;

  // Runs one command (the dispatcher's table); the result object or a throw.
  asio::awaitable<Json> run(std::string command, Json args);

  // Throws permission_required, after stopping playback and forgetting every
  // handle and cursor, unless music access is authorized.
  void requireAccess();
  // The now-playing state object of "now_playing", "play" and "control".
  Json playback();
  // Publishes the current entry to the system's now-playing display.
  void updateNowPlaying();
  // Watches the current queue (call after every new queue).
  void watchQueue();

  asio::awaitable<Json> api(std::string path, std::string method, WebApiQuery query,
                            std::optional<Json> body) {
    return songloom::api(music, std::move(path), std::move(method), std::move(query),
                         std::move(body));
  }
  asio::awaitable<Json> webPayload(std::string path, WebApiQuery query) {
    return songloom::webPayload(music, std::move(path), std::move(query));
  }

  const asio::any_io_executor& executor() const { return executor_; }

 private:
  void registerRemoteCommands();

  asio::any_io_executor executor_;
  // Shared with platform threads: false once the player is gone, so late
  // notifications do nothing.
  std::shared_ptr<PlayerLiveness> liveness_;
  std::unique_ptr<platform::MusicObservation> stateObserver_;
  std::unique_ptr<platform::MusicObservation> queueObserver_;
};

}  // namespace kestrune::songloom
