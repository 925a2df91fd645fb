#include "kestrune/support/line_server.h"

#include <cerrno>
#include <condition_variable>
#include <thread>
#include <vector>

#include <poll.h>

#include "kestrune/support/json_line.h"

namespace kestrune {
namespace {

// What one line handed to the main loop costs beyond its bytes: the posted
// handler, the string and the loop's own bookkeeping.
constexpr std::size_t kLineAllowance = 256;

}  // namespace

ssize_t readSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

void OutputQueue::post(std::string line) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(std::move(line));
    if (draining_) return;
    draining_ = true;
  }
  for (;;) {
    std::string next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (pending_.empty()) {
        draining_ = false;
        return;
      }
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    kestrune::writeLine(next, fd_);
  }
}

struct LineServer::Reader {
  Reader(RunLoop& loop, LineServerOptions options, LineServerHandlers handlers)
      : loop(loop), options(std::move(options)), handlers(std::move(handlers)) {}

  // Waits until the main loop has handled enough of what was handed to it
  // that `cost` more fits (a single line always fits an empty queue).
  void reserve(std::size_t cost) {
    std::unique_lock<std::mutex> lock(mutex);
    roomFreed.wait(lock, [&] { return queued == 0 || queued + cost <= options.maxReadAheadBytes; });
    queued += cost;
  }

  void release(std::size_t cost) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      queued -= cost;
    }
    roomFreed.notify_one();
  }

  static void run(const std::shared_ptr<Reader>& self) {
    LineSplitter splitter(
        self->options.lines,
        [self](std::string line) {
          std::size_t cost = line.size() + kLineAllowance;
          self->reserve(cost);
          self->loop.post([self, line = std::move(line), cost]() mutable {
            if (self->handlers.onLine) self->handlers.onLine(std::move(line));
            self->release(cost);
          });
        },
        [self] {
          self->reserve(kLineAllowance);
          self->loop.post([self] {
            if (self->handlers.onOverlong) self->handlers.onOverlong();
            self->release(kLineAllowance);
          });
        });
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      ssize_t n = readSome(self->options.inputFd, buffer.data(), buffer.size());
      if (n <= 0) break;
      splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    splitter.finish();
    if (self->options.endAtOnce) {
      if (self->handlers.onEnd) self->handlers.onEnd();
      return;
    }
    // The end may stop the loop, and the program then destroys it: it runs
    // only once this thread is out of the loop's post, its last touch of it.
    self->loop.post([self] {
      {
        std::unique_lock<std::mutex> lock(self->mutex);
        self->endPostReturned.wait(lock, [&] { return self->endPosted; });
      }
      if (self->handlers.onEnd) self->handlers.onEnd();
    });
    {
      std::lock_guard<std::mutex> guard(self->mutex);
      self->endPosted = true;
    }
    self->endPostReturned.notify_one();
  }

  RunLoop& loop;
  const LineServerOptions options;
  const LineServerHandlers handlers;
  std::mutex mutex;
  std::condition_variable roomFreed;
  std::size_t queued = 0;  // cost of the lines posted and not yet handled
  std::condition_variable endPostReturned;
  bool endPosted = false;
};

LineServer::LineServer(RunLoop& loop, LineServerOptions options)
    : loop_(loop), options_(std::move(options)), output_(options_.outputFd) {}

void LineServer::start(LineServerHandlers handlers) {
  auto reader = std::make_shared<Reader>(loop_, options_, std::move(handlers));
  std::thread([reader] { Reader::run(reader); }).detach();
}

}  // namespace kestrune
