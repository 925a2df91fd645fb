// A simulated music web service that a test starts and inspects: point a
// world's "music.service.url" at url(), then read what songloom sent
// (received()) and script answers per request (addRule). It outlives the
// program runs of a test. Link kestrune_music_service_sim.
//
// MusicControlClient talks to a running program's music control channel
// (KESTRUNE_SIM_MUSIC_CONTROL, docs/world.md).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "kestrune/support/json.h"
#include "platform/sim/music/music_service.h"

namespace kestrune::testing {

class TestMusicService {
 public:
  // `music` is the world's music section (tokens, library, catalog, rules).
  explicit TestMusicService(const Json& music = Json::object()) : service_(options(music)) {
    sim::addContentRoutes(service_, music);
  }

  std::string url() const { return service_.baseUrl(); }
  sim::MusicService& service() { return service_; }
  std::vector<sim::ServiceRequest> received() const { return service_.received(); }
  void addRule(const Json& rule) { service_.addRule(rule); }

 private:
  static sim::MusicService::Options options(const Json& music) {
    const Json tokens =
        music.is_object() && music.contains("tokens") ? music["tokens"] : Json::object();
    return sim::MusicService::Options{
        stringMember(tokens, "developer").value_or("sim-developer-token"),
        stringMember(tokens, "user").value_or("sim-user-token")};
  }
  sim::MusicService service_;
};

class MusicControlClient {
 public:
  explicit MusicControlClient(std::string path) : path_(std::move(path)) {}
  ~MusicControlClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Sends one change; the acknowledgement, or nothing when the channel never
  // answered (it is retried until the program has bound the socket).
  std::optional<Json> send(const Json& change,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ < 0 && std::chrono::steady_clock::now() < deadline) {
      connectOnce();
      if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd_ < 0) return std::nullopt;
    std::string line = change.dump() + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      return std::nullopt;
    std::string reply;
    char c;
    while (::recv(fd_, &c, 1, 0) == 1) {
      if (c == '\n') return parseJson(reply).value;
      reply.push_back(c);
    }
    return std::nullopt;
  }

 private:
  void connectOnce() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  std::string path_;
  int fd_ = -1;
};

}  // namespace kestrune::testing
