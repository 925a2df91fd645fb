#include "kestrune/support/output_queue.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

namespace kestrune {
namespace {

// Lines queued behind one another share an entry up to this size, so a
// flood of short replies costs its bytes, not a string each.
constexpr std::size_t kPendingPiece = 64 * 1024;

// Writes as much of `bytes` as the descriptor takes without waiting, in
// pieces of at most PIPE_BUF: a descriptor that reports room takes that much
// at once (a pipe, and a socket's send buffer, have that much free when they
// say so), also in blocking mode, which is the mode a host usually hands over
// and not ours to change: the mode belongs to every holder of the pipe. The
// count written, or -1 when the descriptor refused.
ssize_t writeWithoutWaiting(std::string_view bytes, int fd) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd ready{fd, POLLOUT, 0};
    int polled = ::poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return -1;
    if (polled == 0) break;
    // An error or a hang-up is for the write to report.
    std::size_t piece = std::min<std::size_t>(bytes.size() - done, PIPE_BUF);
    ssize_t n = ::write(fd, bytes.data() + done, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

OutputQueue::OutputQueue(int fd, std::size_t maxQueuedBytes)
    : fd_(fd), maxQueuedBytes_(maxQueuedBytes) {}

OutputQueue::~OutputQueue() {
  std::unique_lock<std::mutex> lock(mutex_);
  roomWaiters_.clear();
  writtenWaiters_.clear();
  closing_ = true;
  lock.unlock();
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  for (int fd : {wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

void OutputQueue::post(std::string line) {
  line.push_back('\n');
  std::unique_lock<std::mutex> lock(mutex_);
  if (refused_ || finished_) return;
  bool idle = !busy_ && !hasQueuedLocked();
  enqueue(std::move(line));
  if (busy_) return;  // the thread that writes takes it
  // Nothing waits before this line: it goes at once, as far as the
  // descriptor takes it now. Without a thread of the queue's own, every
  // post writes what it can of all that waits.
  if ((idle || writerRefused_) && drain(lock, writerRefused_)) return;
  startWriter();
}

void OutputQueue::enqueue(std::string bytes) {
  queuedBytes_ += bytes.size();
  if (!pending_.empty() && pending_.back().size() + bytes.size() <= kPendingPiece) {
    pending_.back() += bytes;
  } else {
    pending_.push_back(std::move(bytes));
  }
}

// With the lock held on entry and on return, but not during the writes,
// which never wait for the host: the piece being written and then, when
// `all`, the pieces after it, as far as the descriptor takes them. True when
// nothing is left to write.
bool OutputQueue::drain(std::unique_lock<std::mutex>& lock, bool all) {
  busy_ = true;
  for (bool first = true; !refused_ && !finished_; first = false) {
    if (currentWritten_ == current_.size()) {
      if (pending_.empty() || (!all && !first)) break;
      current_ = std::move(pending_.front());
      pending_.pop_front();
      currentWritten_ = 0;
    }
    std::string_view rest = std::string_view(current_).substr(currentWritten_);
    lock.unlock();
    ssize_t written = writeWithoutWaiting(rest, fd_);
    lock.lock();
    if (written < 0) {
      refuse();
      break;
    }
    currentWritten_ += static_cast<std::size_t>(written);
    queuedBytes_ -= static_cast<std::size_t>(written);
    if (static_cast<std::size_t>(written) < rest.size()) break;  // no more room for now
  }
  busy_ = false;
  if (currentWritten_ == current_.size()) {
    current_ = std::string();
    currentWritten_ = 0;
  }
  bool left = hasQueuedLocked();
  progressed();
  if (left) wake_.notify_one();
  return !left;
}

void OutputQueue::refuse() {
  refused_ = true;
  pending_.clear();
  current_ = std::string();
  currentWritten_ = 0;
  queuedBytes_ = 0;
}

void OutputQueue::startWriter() {
  if (!writer_.joinable() && !finished_) {
    int fds[2];
    if (wakeRead_ < 0 && ::pipe(fds) == 0) {
      for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      for (int fd : fds) ::fcntl(fd, F_SETFL, O_NONBLOCK);
      wakeRead_ = fds[0];
      wakeWrite_ = fds[1];
    }
    try {
      writer_ = std::thread([this] { writeQueued(); });
      writerRefused_ = false;
    } catch (const std::system_error&) {
      // The system has no thread to spare: the lines wait, and the next
      // post writes them as far as the descriptor takes them.
      writerRefused_ = true;
    }
  }
  wake_.notify_one();
}

void OutputQueue::writeQueued() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return finished_ || (!busy_ && (closing_ || hasQueuedLocked())); });
    if (finished_ || !hasQueuedLocked()) return;  // the end, or closing with everything written
    if (drain(lock, true)) continue;
    lock.unlock();
    awaitDescriptor();
    lock.lock();
  }
}

// Until the descriptor takes more, or finish wakes the writer.
void OutputQueue::awaitDescriptor() {
  pollfd ready[2] = {{fd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
  if (wakeRead_ < 0) {
    // Without a way to be woken, the wait comes in slices.
    ::poll(ready, 1, 50);
    return;
  }
  if (::poll(ready, 2, -1) > 0 && (ready[1].revents & POLLIN) != 0) {
    char drained[16];
    while (::read(wakeRead_, drained, sizeof drained) > 0) {
    }
  }
}

void OutputQueue::wakeWriter() {
  char byte = 0;
  if (wakeWrite_ >= 0 && ::write(wakeWrite_, &byte, 1) < 0) {
    // Full: the writer has a wake-up waiting already.
  }
}

void OutputQueue::finish(std::chrono::milliseconds stall) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_) {
    // Whoever came first finishes the line; the end is not before that.
    changed_.wait(lock, [this] { return lineFinished_; });
    return;
  }
  finished_ = true;
  pending_.clear();
  roomWaiters_.clear();
  writtenWaiters_.clear();
  wake_.notify_all();
  wakeWriter();
  // A write in progress never waits for the host, so these are short: the
  // writer stops at its next step, and so does a post writing on its own.
  std::thread writer = std::move(writer_);
  lock.unlock();
  if (writer.joinable()) writer.join();
  lock.lock();
  changed_.wait(lock, [this] { return !busy_; });
  bool midLine = !refused_ && currentWritten_ > 0 && currentWritten_ < current_.size() &&
                 current_[currentWritten_ - 1] != '\n';
  if (midLine) {
    std::size_t end = current_.find('\n', currentWritten_) + 1;
    std::string_view rest =
        std::string_view(current_).substr(currentWritten_, end - currentWritten_);
    busy_ = true;
    lock.unlock();
    finishLine(rest, stall);
    lock.lock();
    busy_ = false;
  }
  current_ = std::string();
  currentWritten_ = 0;
  queuedBytes_ = 0;
  lineFinished_ = true;
  changed_.notify_all();
}

void OutputQueue::finishLine(std::string_view rest, std::chrono::milliseconds stall) {
  for (;;) {
    ssize_t written = writeWithoutWaiting(rest, fd_);
    if (written < 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
    if (rest.empty()) return;
    pollfd room{fd_, POLLOUT, 0};
    int polled = ::poll(&room, 1, static_cast<int>(stall.count()));
    if (polled == 0 || (polled < 0 && errno != EINTR)) return;  // the host has stopped taking it
  }
}

// Runs the notifications that are due, with the lock held. They only hand
// work to a run loop, so running them under the lock costs nothing and keeps
// forgetWaiters final.
void OutputQueue::progressed() {
  changed_.notify_all();
  if (!roomLocked()) return;
  for (auto& notify : std::exchange(roomWaiters_, {})) notify();
  if (queuedBytes_ == 0 && !busy_) {
    for (auto& notify : std::exchange(writtenWaiters_, {})) notify();
  }
}

bool OutputQueue::hasRoom() {
  std::lock_guard<std::mutex> guard(mutex_);
  return roomLocked();
}

void OutputQueue::waitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return roomLocked(); });
}

void OutputQueue::whenRoom(std::function<void()> notify) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (roomLocked()) {
    notify();
  } else {
    roomWaiters_.push_back(std::move(notify));
  }
}

void OutputQueue::whenWritten(std::function<void()> notify) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (queuedBytes_ == 0 && !busy_) {
    notify();
    return;
  }
  writtenWaiters_.push_back(std::move(notify));
  if (writerRefused_) startWriter();
}

void OutputQueue::forgetWaiters() {
  std::lock_guard<std::mutex> guard(mutex_);
  roomWaiters_.clear();
  writtenWaiters_.clear();
}

}  // namespace kestrune
