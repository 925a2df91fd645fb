// The standard input and output of a long-lived program. Request lines reach
// the main run loop in order, never more than a bounded amount ahead of what
// the program has handled: either a thread of the server's own reads them and
// hands each to the loop (start), or the loop itself watches the descriptor
// and the program takes lines when it is ready for them (startOnLoop). Replies
// leave through one serial queue, each line written whole, and never make the
// program wait: a host that stops reading holds up neither the input nor the
// end of input nor the loop. Both ends wait for their descriptor whatever its
// mode, so a host that hands over non-blocking pipes is served like any other,
// and neither ever changes the mode, which every holder of the pipe shares.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Replies that wait for a host that has stopped reading, beyond which a
// server that takes lines itself stops taking more (and so, in time, stops
// reading): room for every reply to a host that writes well ahead before it
// reads, and still a bound.
inline constexpr std::size_t kDefaultQueuedOutputBytes = 64 << 20;
inline constexpr std::size_t kUnboundedOutput = static_cast<std::size_t>(-1);

// How long the end of the output waits for a host that takes nothing more
// of the line being written before it gives that line up.
inline constexpr std::chrono::milliseconds kFinishStall{1000};

// Lines out to a descriptor without ever making the caller wait for it: a
// line posted while nothing is queued is written at once on the caller's
// thread, as far as the descriptor takes it without waiting, so a reply
// normally leaves without a hand-off; whatever has to wait is written by a
// thread of the queue's own, in order. So a host that stops reading holds up
// neither the caller's run loop (its input, its end, its signals) nor a work
// thread. Lines leave in the order they were posted and are written whole:
// no write ever waits for the host, so whoever ends the program can always
// finish the line being written first (finish). Once the descriptor refuses
// a write (the host closed it), later lines are dropped.
class OutputQueue {
 public:
  explicit OutputQueue(int fd, std::size_t maxQueuedBytes = kUnboundedOutput);
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;
  // Waits until every line posted has been written, or the descriptor
  // refused, or finish has ended the output.
  ~OutputQueue();

  // One line, without "\n". Safe from any thread; never waits for the
  // descriptor, and takes the line whatever is queued.
  void post(std::string line);

  // Whether less than the bound waits to be written.
  bool hasRoom();
  // Blocks the calling thread until hasRoom.
  void waitForRoom();
  // `notify` runs once, at once or on the queue's thread, when hasRoom.
  void whenRoom(std::function<void()> notify);
  // `notify` runs once, at once or on the queue's thread, when everything
  // posted so far has been written (or the descriptor refused).
  void whenWritten(std::function<void()> notify);
  // Pending notifications are dropped and never run.
  void forgetWaiters();

  // The end of the output, for a program about to end: lines not yet begun
  // are dropped, now and later, and the line being written, if any, is
  // finished while the host goes on taking it (it is given up once the host
  // has taken nothing for `stall`, so a host that never reads again holds
  // the end for no longer). Returns with the output at the end of a line.
  // Safe from any thread; a later call returns once the first has.
  void finish(std::chrono::milliseconds stall = kFinishStall);

 private:
  bool hasQueuedLocked() const { return currentWritten_ < current_.size() || !pending_.empty(); }
  bool roomLocked() const { return queuedBytes_ < maxQueuedBytes_; }
  void enqueue(std::string bytes);
  bool drain(std::unique_lock<std::mutex>& lock, bool all);
  void startWriter();
  void writeQueued();
  void awaitDescriptor();
  void wakeWriter();
  void finishLine(std::string_view rest, std::chrono::milliseconds stall);
  void refuse();      // with the lock held
  void progressed();  // with the lock held

  const int fd_;
  const std::size_t maxQueuedBytes_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the writer thread: work, or the end
  std::condition_variable changed_;  // room freed, or a write returned
  // The piece being written, and how much of it has left; only the thread
  // that is writing (busy_) touches it between the two.
  std::string current_;
  std::size_t currentWritten_ = 0;
  std::deque<std::string> pending_;  // not yet begun: whole lines, several to an entry
  std::size_t queuedBytes_ = 0;      // posted and not yet written
  bool busy_ = false;                // a thread is writing to the descriptor
  bool refused_ = false;
  bool closing_ = false;        // the destructor waits for the rest
  bool finished_ = false;       // finish has ended the output
  bool lineFinished_ = false;   // and finished the line being written
  bool writerRefused_ = false;  // the system would not start the writer thread
  std::vector<std::function<void()>> roomWaiters_;
  std::vector<std::function<void()>> writtenWaiters_;
  std::thread writer_;
  int wakeRead_ = -1;  // wakes the writer from its wait for the descriptor
  int wakeWrite_ = -1;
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
  // Replies not yet taken by the host beyond which no further line is handed
  // to the program (kUnboundedOutput: never held back).
  std::size_t maxQueuedOutputBytes = kDefaultQueuedOutputBytes;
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

  // One reply line (without "\n"); safe from any thread, never waits.
  void writeLine(std::string line) { output_->post(std::move(line)); }

  // `handler` runs on the loop once every line written so far has left (or
  // the host closed its end): what a program that ends at end of input waits
  // for, while its loop keeps serving signals.
  void whenWritten(std::function<void()> handler);

  // For a program about to end without waiting for its replies: finishes
  // the line being written and drops the rest (OutputQueue::finish).
  void finishOutput() { output_->finish(); }

  // For a program that `signal` ends by its default action: when it comes,
  // the line being written is finished first (finishOutput), on a thread of
  // its own whatever the loop is doing, and then the signal ends the process
  // as before. Once.
  void finishOutputBeforeSignal(int signal);

 private:
  struct Reader;
  struct LoopReader;

  RunLoop& loop_;
  LineServerOptions options_;
  std::shared_ptr<OutputQueue> output_;
  std::shared_ptr<LoopReader> loopReader_;
  std::unique_ptr<SignalThread> signalThread_;
};

}  // namespace kestrune
