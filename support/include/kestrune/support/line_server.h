// The standard input and output of a long-lived program. Request lines reach
// the main run loop in order, never more than a bounded amount ahead of what
// the program has handled: either a thread of the server's own reads them and
// hands each to the loop (start), or the loop itself watches the descriptor
// and the program takes lines when it is ready for them (startOnLoop). Replies
// leave through one serial queue, each line written whole. Both ends wait for
// their descriptor whatever its mode, so a host that hands over non-blocking
// pipes is served like any other.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "kestrune/support/request_lines.h"
#include "kestrune/support/run_loop.h"

namespace kestrune {

// The longest request line a program keeps, unless it sets its own: real
// requests are a few hundred bytes, and a runaway writer must not be able to
// grow a server without bound.
inline constexpr std::size_t kMaxRequestLineBytes = 1 << 20;

// Lines read but not yet handled, beyond which the reader stops reading and
// later requests wait in the pipe. Each line counts its bytes and a fixed
// allowance for its bookkeeping, so a flood of tiny lines is bounded too.
inline constexpr std::size_t kDefaultReadAheadBytes = 4 << 20;

// One line at a time to a descriptor: the thread that finds the queue idle
// writes its line at once, and whatever others queue meanwhile, so a reply
// normally leaves without waiting for another thread to wake; threads that
// find a write under way only queue. Lines leave in the order they were
// queued and are written whole.
class OutputQueue {
 public:
  explicit OutputQueue(int fd) : fd_(fd) {}

  // One line, without "\n". Safe from any thread.
  void post(std::string line);

 private:
  const int fd_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool draining_ = false;
};

// Reads whatever is there, waiting for data when the descriptor is
// non-blocking. 0 at end of input, -1 on an error.
ssize_t readSome(int fd, char* buffer, std::size_t size);

struct LineServerOptions {
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
  // A last line without a line feed, over-long and blank lines.
  LineOptions lines{
      .takeUnterminatedLastLine = true, .maxLineBytes = kMaxRequestLineBytes, .isBlank = nullptr};
  // At end of input: false, onEnd runs on the main run loop after every line
  // read before it has been handled; true, onEnd runs at once on the reader
  // thread, so work in progress and lines not yet handled are dropped.
  bool endAtOnce = false;
  std::size_t maxReadAheadBytes = kDefaultReadAheadBytes;
};

// A line as a consumer that takes lines receives it: raw bytes up to the
// server's maximum without the line feed, or a marker for a longer one.
struct TakenLine {
  std::string text;
  bool overlong = false;  // text is empty
};

struct LineServerHandlers {
  std::function<void(std::string line)> onLine;  // main run loop, in order
  std::function<void()> onOverlong;              // main run loop, once per such line
  std::function<void()> onEnd;                   // see LineServerOptions::endAtOnce
};

class LineServer {
 public:
  LineServer(RunLoop& loop, LineServerOptions options);
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  ~LineServer();

  // Starts the reader thread, once. It is detached and keeps what it needs
  // alive by itself: the program ends from onEnd, not by joining it.
  void start(LineServerHandlers handlers);

  // Instead of start: the run loop reads the descriptor without blocking
  // whenever it is readable, so a line reaches the program without a
  // hand-off between threads. Lines wait, within the read-ahead bound, until
  // takeLine asks for them; endAtOnce does not apply. Once, on the loop's
  // thread. The server must be destroyed while the loop still exists.
  void startOnLoop();

  // With startOnLoop: `handler` runs on the loop, never inside this call,
  // with the next line in order, or with nothing once input has ended and
  // every line before the end was taken. One request at a time. A line that
  // arrives while a handler waits is handed over inside the loop's handler
  // for the read that brought it, before the input is read again.
  void takeLine(std::function<void(std::optional<TakenLine>)> handler);

  // One reply line (without "\n"); safe from any thread.
  void writeLine(std::string line) { output_.post(std::move(line)); }

 private:
  struct Reader;
  struct LoopReader;

  RunLoop& loop_;
  LineServerOptions options_;
  OutputQueue output_;
  std::shared_ptr<LoopReader> loopReader_;
};

}  // namespace kestrune
