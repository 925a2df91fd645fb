#include "kestrune/support/request_lines.h"

#include <cerrno>
#include <memory>
#include <thread>

#include <unistd.h>

namespace kestrune {

LineSplitter::LineSplitter(LineOptions options, LineHandler onLine,
                           std::function<void()> onOverlong)
    : options_(options), onLine_(std::move(onLine)), onOverlong_(std::move(onOverlong)) {}

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    std::string_view piece = bytes.substr(0, newline);
    if (!discarding_) {
      pending_.append(piece);
      if (options_.maxLineBytes != 0 && pending_.size() > options_.maxLineBytes) {
        pending_.clear();
        pending_.shrink_to_fit();
        discarding_ = true;
        if (onOverlong_) onOverlong_();
      }
    }
    if (newline == std::string_view::npos) return;
    if (!discarding_) {
      std::string line;
      line.swap(pending_);
      onLine_(std::move(line));
    }
    discarding_ = false;
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::finish() {
  if (!discarding_ && !pending_.empty() && options_.takeUnterminatedLastLine) {
    std::string line;
    line.swap(pending_);
    onLine_(std::move(line));
  }
  pending_.clear();
  discarding_ = false;
}

void readRequestLines(RunLoop& loop, LineOptions options, RequestLineHandlers handlers,
                      int fd) {
  auto shared = std::make_shared<RequestLineHandlers>(std::move(handlers));
  std::thread([&loop, options, shared, fd] {
    LineSplitter splitter(
        options,
        [&loop, shared](std::string line) {
          loop.post([shared, line = std::move(line)]() mutable {
            if (shared->onLine) shared->onLine(std::move(line));
          });
        },
        [&loop, shared] {
          loop.post([shared] {
            if (shared->onOverlong) shared->onOverlong();
          });
        });
    char buffer[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      splitter.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    splitter.finish();
    loop.post([shared] {
      if (shared->onEnd) shared->onEnd();
    });
  }).detach();
}

}  // namespace kestrune
