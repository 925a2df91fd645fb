// Request lines between the standard-input reader and the request loop: one
// reader thread fills it, the main thread's request loop takes from it in
// order. Nothing is dropped; the reader stops reading while much is queued,
// so a host that writes far ahead cannot grow the process without bound.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

namespace kestrune::songloom {

struct QueuedLine {
  std::string text;      // decoded, terminator removed
  bool overlong = false; // longer than any request can be; text is empty
};

class LineQueue {
 public:
  explicit LineQueue(asio::io_context& main, std::size_t maxQueuedBytes = 4 << 20);
  ~LineQueue();  // waits for the reader, which ends at end of input

  // Reader side (any thread). push waits while the queue holds more than its
  // byte budget, and always takes at least one line.
  void push(QueuedLine line);
  void close();

  // Main-thread side: the next line in order, or nothing once the queue is
  // closed and empty.
  asio::awaitable<std::optional<QueuedLine>> next();

  // Starts the reader thread on `fd`: raw lines up to `maxRawLineBytes` are
  // queued, longer ones are queued as overlong.
  void startReading(int fd, std::size_t maxRawLineBytes);

 private:
  void wakeConsumer();

  asio::io_context& main_;
  // The suspended request loop, when it waits for a line (main thread only).
  std::function<void()> resume_;
  const std::size_t maxQueuedBytes_;
  std::mutex mutex_;
  std::condition_variable roomFreed_;
  std::deque<QueuedLine> lines_;
  std::size_t queuedBytes_ = 0;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace kestrune::songloom
