#include "kestrune/support/json_line.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include <limits.h>
#include <poll.h>

namespace kestrune {
namespace {

std::mutex& outputLock() {
  static std::mutex lock;
  return lock;
}

// Every byte, also when the descriptor is non-blocking and the reader is
// slow: a full pipe is waited for, so no line is ever left half-written.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writeLine(std::string_view text, int fd) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::lock_guard<std::mutex> guard(outputLock());
  return writeAll(fd, line.data(), line.size());
}

bool writeLines(std::string_view bytes, int fd) {
  std::lock_guard<std::mutex> guard(outputLock());
  return writeAll(fd, bytes.data(), bytes.size());
}

// A descriptor that reports room takes PIPE_BUF bytes without making the
// writer wait (a pipe, and a socket's send buffer, have that much free when
// they say so), also when it is in blocking mode, which is the mode a host
// usually hands over and not ours to change: the mode belongs to every holder
// of the pipe.
ssize_t writeWithoutWaiting(std::string_view bytes, int fd) {
  std::lock_guard<std::mutex> guard(outputLock());
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd ready{fd, POLLOUT, 0};
    int polled = ::poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    // An error or a hang-up is left to the write that waits, which reports it.
    if (polled <= 0 || (ready.revents & POLLOUT) == 0) break;
    std::size_t piece = std::min<std::size_t>(bytes.size() - done, PIPE_BUF);
    ssize_t n = ::write(fd, bytes.data() + done, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool writeJsonLine(const Json& value, int fd) {
  auto encoded = encodeJson(value);
  if (!encoded) return false;
  return writeLine(*encoded, fd);
}

}  // namespace kestrune
