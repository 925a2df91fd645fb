// The simulated main queue of an addon process, on a clock of whole
// nanoseconds. Posted work runs as soon as the host's loop gets to it; delayed
// work, timers and display links run only when the clock reaches them, which
// in tests happens through advance() and in demo runs through real time.
//
// Everything runs on the host's JavaScript thread. post() and postAfter() may
// be called from any thread; the rest belongs to the JavaScript thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "kestrune/platform/dispatcher.h"

namespace kestrune::sim {

// What drives the queue: the host's event loop (uv_main_queue_driver.cc), or
// nothing in unit tests.
class MainQueueDriver {
 public:
  virtual ~MainQueueDriver() = default;
  // The queue has new work or a new earliest deadline. Any thread.
  virtual void wake() = 0;
  // While held, the host's loop stays alive (a request is pending).
  virtual void keepAlive(bool held) = 0;
  // A monotonic real clock, for real-time mode.
  virtual std::int64_t realNowNs() = 0;
};

class SimMainQueue : public platform::MainDispatcher {
 public:
  SimMainQueue() = default;
  SimMainQueue(const SimMainQueue&) = delete;
  SimMainQueue& operator=(const SimMainQueue&) = delete;

  void post(std::function<void()> task) override;
  TaskId postAfter(Duration delay, std::function<void()> task) override;
  void cancel(TaskId id) override;

  // Runs `tick` every `interval` (> 0; the first time one interval from now)
  // until cancel(id). A tick may cancel itself or add new repeating work.
  TaskId addRepeating(Duration interval, std::function<void()> tick);

  std::int64_t nowNs() const;

  // Runs posted work until none is left (work it posts included), at most
  // `limit` tasks. Returns how many ran.
  std::size_t runPosted(std::size_t limit = 1'000'000);
  // Moves the clock forward, firing due delayed work, timers and links in time
  // order (ties in the order they were scheduled), with the posted work each
  // one leaves run before the next. Returns the number of firings.
  std::size_t advance(Duration delta);
  // Fires what the clock has reached (by the real clock in real-time mode).
  // Returns firings.
  std::size_t fireDue();
  // One turn of the host's event loop: the posted work that was there when
  // the turn began, then the delayed work scheduled before it began that the
  // clock has reached. Whatever these post or schedule waits for a later
  // turn, so a task that asks again at once cannot keep the host's timers and
  // I/O from their turn. True when work is left that could run now.
  bool runTurn();
  // The earliest deadline, if any, as a delay from now (never negative).
  std::optional<Duration> nextDeadline() const;

  void setRealtime(bool on);
  bool realtime() const;

  // The driver, or null to detach; detaching drops all queued work.
  void setDriver(MainQueueDriver* driver);
  // The host has begun to go away: queued work is dropped, and work posted
  // or scheduled from now on is dropped as it comes, so none of it ever runs.
  // The loop is let go as well: a request that can never be answered must
  // not keep the host's process alive.
  void stop();
  bool stopped() const;
  // A pending request holds the host's loop open while any hold exists and
  // the queue runs (a stopped queue holds nothing).
  void holdAlive();
  void releaseAlive();

  // Live counts, for the test-support addon.
  std::size_t pendingDelayed() const;
  std::size_t liveRepeating() const;

 private:
  struct Entry {
    std::int64_t due = 0;
    std::int64_t interval = 0;  // 0: one-shot
    std::uint64_t order = 0;
    std::shared_ptr<std::function<void()>> task;
  };
  using Key = std::pair<std::int64_t, std::uint64_t>;  // (due, order)
  // Every entry is in both, under one id, whatever fails: each is changed
  // only by steps that cannot throw (nodes made beforehand, moved in and out).
  using Entries = std::map<TaskId, Entry>;
  using DueIndex = std::set<std::pair<Key, TaskId>>;

  TaskId schedule(std::int64_t delay, std::int64_t interval, std::function<void()> task);
  std::int64_t nowLocked() const;
  // Fires the earliest entry due at or before `limit`; false when none is.
  bool fireOne(std::int64_t limit);
  // As fireOne, for entries scheduled before `order` only.
  bool fireOneBefore(std::int64_t limit, std::uint64_t order);
  void fire(DueIndex::iterator due, std::shared_ptr<std::function<void()>>& task);
  void dropAll();
  std::size_t oneShotLocked() const;

  mutable std::mutex lock_;
  MainQueueDriver* driver_ = nullptr;
  std::deque<std::function<void()>> posted_;
  Entries entries_;
  DueIndex byDue_;
  TaskId nextId_ = 1;
  std::uint64_t nextOrder_ = 1;
  std::int64_t virtualNow_ = 0;
  bool realtime_ = false;
  std::int64_t realAnchor_ = 0;  // real clock when real-time mode began
  int holds_ = 0;
  bool stopped_ = false;
};

}  // namespace kestrune::sim
