#include "platform/sim/music/music_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "kestrune/support/request_lines.h"
#include "platform/sim/control_socket.h"

namespace kestrune::sim {

MusicControl::MusicControl(std::string path, Apply apply)
    : path_(std::move(path)), apply_(std::move(apply)) {
  listenFd_ = listenAtPath(path_, 4);
  if (listenFd_ < 0 || ::pipe2(stopFds_, O_CLOEXEC) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error("music control: cannot listen at " + path_);
  }
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error&) {
    closeAll();
    throw std::runtime_error("music control: no thread to serve " + path_);
  }
}

void MusicControl::closeAll() {
  ::close(stopFds_[0]);
  ::close(stopFds_[1]);
  ::close(listenFd_);
  ::unlink(path_.c_str());
}

MusicControl::~MusicControl() {
  char byte = 0;
  [[maybe_unused]] auto n = ::write(stopFds_[1], &byte, 1);
  thread_.join();
  closeAll();
}

// One client at a time: tests drive the channel from one connection.
void MusicControl::serve() {
  for (;;) {
    pollfd fds[2] = {{stopFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    converse(fd);
    ::close(fd);
  }
}

void MusicControl::converse(int fd) {
  LineSplitter splitter(LineOptions{true, 1 << 20, nullptr}, [&](std::string line) {
    auto parsed = parseJsonObject(line);
    std::optional<std::string> error =
        parsed.value ? apply_(*parsed.value) : std::optional<std::string>("not a JSON object");
    Json reply = error ? Json{{"ok", false}, {"error", *error}} : Json{{"ok", true}};
    sendAll(fd, reply.dump() + "\n");
  });
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{stopFds_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (!fds[1].revents) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace kestrune::sim
