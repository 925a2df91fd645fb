#include "kestrune/support/json_line.h"

#include <cerrno>
#include <mutex>
#include <string>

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

bool writeJsonLine(const Json& value, int fd) {
  auto encoded = encodeJson(value);
  if (!encoded) return false;
  return writeLine(*encoded, fd);
}

}  // namespace kestrune
