// The daemon's one output queue: every line goes through it, lines leave in
// the order they were queued and are written whole, one at a time.
#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace kestrune::glintscope {

class OutputQueue {
 public:
  explicit OutputQueue(int fd) : fd_(fd) {}

  // Queues one line (without "\n"). The thread that finds the queue idle
  // writes it at once, and whatever others queue meanwhile, so a reply
  // normally leaves without waiting for another thread to wake up; threads
  // that find a write under way return at once.
  void post(std::string line);

 private:
  const int fd_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool draining_ = false;
};

}  // namespace kestrune::glintscope
