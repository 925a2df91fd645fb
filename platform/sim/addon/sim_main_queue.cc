#include "platform/sim/addon/sim_main_queue.h"

#include <algorithm>
#include <limits>

namespace kestrune::sim {
namespace {

constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kLastOrder = std::numeric_limits<std::uint64_t>::max();
constexpr platform::MainDispatcher::TaskId kLastId =
    std::numeric_limits<platform::MainDispatcher::TaskId>::max();

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  return b > kForever - a ? kForever : a + b;
}

}  // namespace

void SimMainQueue::post(std::function<void()> task) {
  std::unique_lock<std::mutex> guard(lock_);
  if (stopped_) {
    guard.unlock();  // the task's captures may call back in as they go
    return;
  }
  posted_.push_back(std::move(task));
  if (driver_ != nullptr) driver_->wake();
}

platform::MainDispatcher::TaskId SimMainQueue::postAfter(Duration delay,
                                                         std::function<void()> task) {
  return schedule(std::max<std::int64_t>(0, delay.count()), 0, std::move(task));
}

platform::MainDispatcher::TaskId SimMainQueue::addRepeating(Duration interval,
                                                            std::function<void()> tick) {
  std::int64_t step = std::max<std::int64_t>(1, interval.count());
  return schedule(step, step, std::move(tick));
}

platform::MainDispatcher::TaskId SimMainQueue::schedule(std::int64_t delay, std::int64_t interval,
                                                        std::function<void()> task) {
  // What needs memory comes first, outside the lock: when it fails nothing
  // has changed, and the task goes outside the lock too (its captures may
  // call back in). Under the lock the entry and its place by due time go in
  // together, by steps that cannot throw.
  Entries madeEntry;
  madeEntry.emplace(
      0, Entry{0, interval, 0, std::make_shared<std::function<void()>>(std::move(task))});
  DueIndex madeSlot;
  madeSlot.emplace();
  Entries::node_type entry = madeEntry.extract(madeEntry.begin());
  DueIndex::node_type slot = madeSlot.extract(madeSlot.begin());

  std::unique_lock<std::mutex> guard(lock_);
  TaskId id = nextId_++;
  if (stopped_) {
    guard.unlock();
    return id;
  }
  Entry& made = entry.mapped();
  made.due = saturatingAdd(nowLocked(), delay);
  made.order = nextOrder_++;
  entry.key() = id;
  slot.value() = {{made.due, made.order}, id};
  entries_.insert(std::move(entry));
  byDue_.insert(std::move(slot));
  if (driver_ != nullptr) driver_->wake();
  return id;
}

void SimMainQueue::cancel(TaskId id) {
  std::shared_ptr<std::function<void()>> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  byDue_.erase({{it->second.due, it->second.order}, id});
  dropped = std::move(it->second.task);
  entries_.erase(it);
}

std::int64_t SimMainQueue::nowLocked() const {
  if (!realtime_ || driver_ == nullptr) return virtualNow_;
  return saturatingAdd(virtualNow_, driver_->realNowNs() - realAnchor_);
}

std::int64_t SimMainQueue::nowNs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return nowLocked();
}

std::size_t SimMainQueue::runPosted(std::size_t limit) {
  std::size_t ran = 0;
  while (ran < limit) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_ || posted_.empty()) break;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++ran;
  }
  return ran;
}

void SimMainQueue::fire(DueIndex::iterator due, std::shared_ptr<std::function<void()>>& task) {
  DueIndex::node_type slot = byDue_.extract(due);
  TaskId id = slot.value().second;
  auto it = entries_.find(id);
  Entry& entry = it->second;
  if (!realtime_) virtualNow_ = std::max(virtualNow_, entry.due);
  task = entry.task;
  if (entry.interval > 0) {
    // Rescheduled before it runs, so the tick may cancel itself; in the
    // same node, so that a timer never loses its place for want of memory.
    entry.due = saturatingAdd(entry.due, entry.interval);
    entry.order = nextOrder_++;
    slot.value() = {{entry.due, entry.order}, id};
    byDue_.insert(std::move(slot));
  } else {
    entries_.erase(it);
  }
}

bool SimMainQueue::fireOne(std::int64_t limit) {
  std::shared_ptr<std::function<void()>> task;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_ || byDue_.empty() || byDue_.begin()->first.first > limit) return false;
    fire(byDue_.begin(), task);
  }
  (*task)();
  return true;
}

bool SimMainQueue::fireOneBefore(std::int64_t limit, std::uint64_t order) {
  std::shared_ptr<std::function<void()>> task;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    auto reached = byDue_.upper_bound({{limit, kLastOrder}, kLastId});
    auto due = std::find_if(byDue_.begin(), reached,
                            [order](const auto& item) { return item.first.second < order; });
    if (due == reached) return false;
    fire(due, task);
  }
  (*task)();
  return true;
}

bool SimMainQueue::runTurn() {
  std::size_t posted;
  std::uint64_t order;
  {
    std::lock_guard<std::mutex> guard(lock_);
    posted = posted_.size();
    order = nextOrder_;
  }
  runPosted(posted);
  while (fireOneBefore(nowNs(), order)) {
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (stopped_) return false;
  return !posted_.empty() || (!byDue_.empty() && byDue_.begin()->first.first <= nowLocked());
}

void SimMainQueue::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!stopped_ && holds_ > 0 && driver_ != nullptr) driver_->keepAlive(false);
    stopped_ = true;
  }
  dropAll();
}

bool SimMainQueue::stopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

std::size_t SimMainQueue::advance(Duration delta) {
  std::int64_t step = std::max<std::int64_t>(0, delta.count());
  runPosted();
  std::int64_t target;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (realtime_ && driver_ != nullptr) virtualNow_ = saturatingAdd(virtualNow_, step);
    target = realtime_ && driver_ != nullptr ? nowLocked() : saturatingAdd(virtualNow_, step);
  }
  std::size_t fired = 0;
  while (fireOne(target)) {
    ++fired;
    runPosted();
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (!realtime_ || driver_ == nullptr) virtualNow_ = std::max(virtualNow_, target);
  return fired;
}

std::size_t SimMainQueue::fireDue() {
  std::size_t fired = 0;
  while (fireOne(nowNs())) {
    ++fired;
    runPosted();
  }
  return fired;
}

std::optional<platform::MainDispatcher::Duration> SimMainQueue::nextDeadline() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (byDue_.empty()) return std::nullopt;
  return Duration(std::max<std::int64_t>(0, byDue_.begin()->first.first - nowLocked()));
}

void SimMainQueue::setRealtime(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  if (on == realtime_) return;
  if (driver_ != nullptr) {
    if (on) {
      realAnchor_ = driver_->realNowNs();
    } else {
      virtualNow_ = nowLocked();
    }
  }
  realtime_ = on;
  if (driver_ != nullptr) driver_->wake();
}

bool SimMainQueue::realtime() const {
  std::lock_guard<std::mutex> guard(lock_);
  return realtime_;
}

void SimMainQueue::setDriver(MainQueueDriver* driver) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (driver_ != nullptr && realtime_) virtualNow_ = nowLocked();
    driver_ = driver;
    if (driver_ != nullptr) {
      realAnchor_ = driver_->realNowNs();
      if (holds_ > 0 && !stopped_) driver_->keepAlive(true);
      if (!posted_.empty() || !byDue_.empty()) driver_->wake();
      return;
    }
  }
  dropAll();
}

void SimMainQueue::dropAll() {
  std::deque<std::function<void()>> posted;
  Entries entries;
  {
    std::lock_guard<std::mutex> guard(lock_);
    posted.swap(posted_);
    entries.swap(entries_);
    byDue_.clear();
  }
  // Destroyed here, outside the lock: a task's captures may call back in.
}

void SimMainQueue::holdAlive() {
  std::lock_guard<std::mutex> guard(lock_);
  if (holds_++ == 0 && driver_ != nullptr && !stopped_) driver_->keepAlive(true);
}

void SimMainQueue::releaseAlive() {
  std::lock_guard<std::mutex> guard(lock_);
  if (holds_ == 0) return;
  if (--holds_ == 0 && driver_ != nullptr && !stopped_) driver_->keepAlive(false);
}

std::size_t SimMainQueue::oneShotLocked() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [](const auto& item) { return item.second.interval == 0; }));
}

std::size_t SimMainQueue::pendingDelayed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return oneShotLocked();
}

std::size_t SimMainQueue::liveRepeating() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size() - oneShotLocked();
}

}  // namespace kestrune::sim
