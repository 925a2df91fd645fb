#include "platform/sim/desktop/sim_desktop_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "kestrune/platform/dispatcher.h"
#include "kestrune/support/json.h"
#include "platform/sim/control_socket.h"
#include "platform/sim/desktop/sim_desktop.h"

namespace kestrune::sim {

namespace {
constexpr std::size_t kMaxControlLine = 16 * 1024 * 1024;
}

struct ControlChannel::Connection {
  explicit Connection(int fd) : fd(fd) {}
  ~Connection() { ::close(fd); }
  void reply(const std::string& line) { sendAll(fd, line + "\n"); }
  const int fd;
  std::string buffer;
};

ControlChannel::ControlChannel(DesktopSim& sim, platform::MainDispatcher& mainThread,
                               std::string path)
    : sim_(sim),
      mainThread_(mainThread),
      path_(std::move(path)),
      aliveMutex_(std::make_shared<std::mutex>()),
      alive_(std::make_shared<bool>(true)) {
  listenFd_ = listenAtPath(path_, 8);
  if (listenFd_ < 0) return;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  thread_ = std::thread([this] { serve(); });
}

ControlChannel::~ControlChannel() {
  {
    std::lock_guard<std::mutex> guard(*aliveMutex_);
    *alive_ = false;
  }
  if (thread_.joinable()) {
    char byte = 0;
    [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
    thread_.join();
  }
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
}

void ControlChannel::serve() {
  std::map<int, std::shared_ptr<Connection>> connections;
  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const auto& [fd, connection] : connections) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections[fd] = std::make_shared<Connection>(fd);
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto connection = connections[fds[i].fd];
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        connections.erase(fds[i].fd);
        continue;
      }
      connection->buffer.append(buffer, static_cast<std::size_t>(n));
      std::size_t newline;
      while ((newline = connection->buffer.find('\n')) != std::string::npos) {
        std::string line = connection->buffer.substr(0, newline);
        connection->buffer.erase(0, newline + 1);
        handleLine(connection, line);
      }
      if (connection->buffer.size() > kMaxControlLine) {
        connection->reply(R"({"ok":false,"error":"line too long"})");
        connections.erase(fds[i].fd);
      }
    }
  }
}

void ControlChannel::handleLine(const std::shared_ptr<Connection>& connection,
                                const std::string& line) {
  auto aliveMutex = aliveMutex_;
  auto alive = alive_;
  DesktopSim* sim = &sim_;
  platform::MainDispatcher* mainThread = &mainThread_;
  mainThread_.post([aliveMutex, alive, sim, mainThread, connection, line] {
    std::optional<std::string> error;
    {
      std::lock_guard<std::mutex> guard(*aliveMutex);
      if (!*alive) return;
      auto parsed = parseJsonObject(line);
      if (!parsed.value) {
        error = "not a JSON object: " + parsed.error;
      } else {
        error = sim->applyControl(*parsed.value);
      }
    }
    // Posted behind the notifications the change posted, so the reply
    // leaves after they were delivered.
    Json reply = error ? Json{{"ok", false}, {"error", *error}} : Json{{"ok", true}};
    mainThread->post([connection, text = reply.dump()] { connection->reply(text); });
  });
}

}  // namespace kestrune::sim
