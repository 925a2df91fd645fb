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
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "kestrune/support/output_queue.h"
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

// Reads whatever is there, waiting for data when the descriptor is
// non-blocking or is a terminal whose reads do not wait (raw, MIN=0). 0 at
// end of input (for a terminal: its end-of-file character in canonical mode,
// or its hang-up), -1 on an error.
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
  // Starts start's reader thread.
  ThreadStarter startThread;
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
  // alive by itself: the program ends from onEnd, not by joining it. While
  // the system refuses the thread, the input waits unread and the loop tries
  // again every kReaderRetry; after kReaderRetries refusals the loop reads
  // the input itself (as startOnLoop), so a program without a thread to
  // spare still serves its requests and sees their end. onEnd then runs on
  // the loop once the lines read before it are handled, also with endAtOnce.
  void start(LineServerHandlers handlers);
  static constexpr auto kReaderRetry = std::chrono::milliseconds(20);
  static constexpr int kReaderRetries = 10;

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
  // as before. Once. A signal that the program's parent set to be ignored
  // stays ignored. The thread starts once the input is being read (start or
  // startOnLoop), and after start's reader has a thread of its own: the
  // reader comes first, and without a thread to spare for this one the loop
  // takes the signal instead, between its handlers.
  void finishOutputBeforeSignal(int signal);

 private:
  struct Reader;
  struct LoopReader;
  struct OutputPump;

  void startReader(std::shared_ptr<Reader> reader, int refusals);
  void readOnLoop(const std::shared_ptr<Reader>& reader);
  static void handOnFromLoop(const std::shared_ptr<LoopReader>& reader,
                             std::shared_ptr<const LineServerHandlers> handlers);
  void startSignalThread();

  RunLoop& loop_;
  LineServerOptions options_;
  std::shared_ptr<OutputQueue> output_;
  std::shared_ptr<OutputPump> outputPump_;
  std::shared_ptr<LoopReader> loopReader_;
  std::unique_ptr<SignalThread> signalThread_;
  std::unique_ptr<SignalSource> loopSignal_;  // without a thread for it
  int signalToFinishBefore_ = 0;              // 0, or waiting for its thread
  bool reading_ = false;                      // start or startOnLoop has been called
  bool readerWaiting_ = false;                // for a thread of its own
  std::unique_ptr<Timer> readerRetry_;
};

}  // namespace kestrune
