#include "kestrune/support/output_queue.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "kestrune/support/own_open.h"
#include "kestrune/support/write_within.h"

namespace kestrune {
namespace {

// Lines queued behind one another share an entry up to this size, so a
// flood of short replies costs its bytes, not a string each.
constexpr std::size_t kPendingPiece = 64 * 1024;

// How long the writer waits before it asks again a descriptor that reports
// room and then takes nothing (a terminal can), instead of asking at once.
constexpr std::chrono::milliseconds kRoomPause{20};

// How long a write to a descriptor that may make it wait goes on waiting
// before it returns with what it took: what a post may cost the caller's
// thread, and how soon a writer notices the end.
constexpr std::chrono::milliseconds kWriteBound{10};

// Writes as much of `bytes` as the descriptor takes without waiting, in
// pieces of at most PIPE_BUF: a pipe that reports room takes that much at
// once, also in blocking mode. The count written, or -1 when the descriptor
// refused.
ssize_t writePolled(std::string_view bytes, int fd) {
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

// One piece of at most PIPE_BUF once poll reports room, to a descriptor
// where even that may make the write wait (a terminal), in a write that
// gives up after kWriteBound: the count written (0 when there was no room or
// the write took nothing in time), or -1 when the descriptor refused.
ssize_t writePieceWithin(std::string_view bytes, int fd) {
  pollfd ready{fd, POLLOUT, 0};
  int polled = ::poll(&ready, 1, 0);
  if (polled < 0) return errno == EINTR ? 0 : -1;
  if (polled == 0) return 0;
  std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
  ssize_t n = writeWithin(fd, bytes.data(), piece, kWriteBound);
  if (n >= 0) return n;
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

}  // namespace

OutputQueue::Target OutputQueue::targetFor(int fd) {
  struct stat file {};
  int flags = ::fcntl(fd, F_GETFL);
  // Not open, or not for writing: the first write refuses.
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &file) != 0) {
    return {fd, Way::polled, false};
  }
  if (S_ISSOCK(file.st_mode)) return {fd, Way::send, false};
  // Opening a terminal's master again would make a new terminal.
  bool terminal = S_ISCHR(file.st_mode) && ::isatty(fd) == 1 && !isTerminalMaster(fd);
  if (S_ISFIFO(file.st_mode) || terminal) {
    int own = openOwnNonBlocking(fd, O_WRONLY);
    if (own >= 0) return {own, Way::nonBlocking, true};
  }
  bool memoryDevice = S_ISCHR(file.st_mode) && major(file.st_rdev) == 1 && !terminal;
  bool neverWaits = S_ISFIFO(file.st_mode) || S_ISREG(file.st_mode) || S_ISBLK(file.st_mode) ||
                    memoryDevice || (flags & O_NONBLOCK) != 0;
  return {fd, neverWaits ? Way::polled : Way::mayWait, false};
}

OutputQueue::OutputQueue(int fd, std::size_t maxQueuedBytes)
    : target_(targetFor(fd)), maxQueuedBytes_(maxQueuedBytes) {}

OutputQueue::~OutputQueue() {
  std::unique_lock<std::mutex> lock(mutex_);
  roomWaiters_.clear();
  writtenWaiters_.clear();
  closing_ = true;
  lock.unlock();
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  // A writer that finish stopped waiting for touches the queue until it
  // returns from its write.
  lock.lock();
  changed_.wait(lock, [this] { return !writerRunning_; });
  leftWithoutWriter_ = nullptr;
  bool unwritten = writerRefused_ && hasQueuedLocked() && !refused_ && !finished_;
  lock.unlock();
  // Without a thread of the queue's own nobody else would write the rest.
  if (unwritten) writeQueued();
  for (int fd : {wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
  if (target_.own) ::close(target_.fd);
}

void OutputQueue::post(std::string line) {
  line.push_back('\n');
  std::unique_lock<std::mutex> lock(mutex_);
  if (refused_ || finished_) return;
  bool idle = !busy_ && !hasQueuedLocked();
  enqueue(std::move(line));
  if (busy_) return;  // the thread that writes takes it
  // A write that may wait is the queue's own thread's to make, while there
  // is one (without one, the caller's writes give up within moments).
  if (target_.way == Way::mayWait && !writerRefused_) {
    startWriter();
    if (!writerRefused_) return;
  }
  // Nothing waits before this line: it goes at once, as far as the
  // descriptor takes it now. Without a thread of the queue's own, every
  // post writes what it can of all that waits.
  if ((idle || writerRefused_) && drain(lock, writerRefused_)) return;
  startWriter();
  if (writerRefused_) tellLeftWithoutWriter();
}

// With the lock held.
void OutputQueue::tellLeftWithoutWriter() {
  if (!leftWithoutWriter_ || leftWithoutWriterTold_) return;
  leftWithoutWriterTold_ = true;
  leftWithoutWriter_();
}

void OutputQueue::whenLeftWithoutWriter(std::function<void()> wake) {
  std::lock_guard<std::mutex> guard(mutex_);
  leftWithoutWriter_ = std::move(wake);
  leftWithoutWriterTold_ = false;
  if (writerRefused_ && hasQueuedLocked() && !refused_ && !finished_) tellLeftWithoutWriter();
}

bool OutputQueue::writeWaiting() {
  std::unique_lock<std::mutex> lock(mutex_);
  leftWithoutWriterTold_ = false;
  if (refused_ || finished_ || writerRunning_ || !hasQueuedLocked()) return true;
  if (busy_) return false;  // a post is writing it: asked again later
  startWriter();
  if (!writerRefused_) return true;
  if (drain(lock, true)) return true;
  // The caller asks again by itself.
  leftWithoutWriterTold_ = true;
  return false;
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
// which never wait for the host (with Way::mayWait, for a moment): the piece
// being written and then, when `all`, the pieces after it, as far as the
// descriptor takes them. True when nothing is left to write. Where a write
// may wait, PIPE_BUF at a time, so that the end sees each one's progress and
// stops the writing at the next.
bool OutputQueue::drain(std::unique_lock<std::mutex>& lock, bool all) {
  busy_ = true;
  for (bool first = true; !refused_ && !finished_; first = false) {
    if (currentWritten_ == current_.size()) {
      if (pending_.empty() || (!all && !first)) break;
      current_ = std::move(pending_.front());
      pending_.pop_front();
      currentWritten_ = 0;
    }
    std::string_view rest = std::string_view(current_).substr(
        currentWritten_, target_.way == Way::mayWait ? PIPE_BUF : std::string_view::npos);
    lock.unlock();
    ssize_t written = writeSome(rest);
    lock.lock();
    if (written < 0) {
      refuse();
      break;
    }
    currentWritten_ += static_cast<std::size_t>(written);
    queuedBytes_ -= static_cast<std::size_t>(written);
    written_ += static_cast<std::size_t>(written);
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

// As much of `bytes` as the descriptor takes without waiting: the count, or
// -1 when it refused.
ssize_t OutputQueue::writeSome(std::string_view bytes) {
  if (target_.way == Way::mayWait) return writePieceWithin(bytes, target_.fd);
  if (target_.way == Way::polled) return writePolled(bytes, target_.fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const char* from = bytes.data() + done;
    std::size_t size = bytes.size() - done;
    ssize_t n = target_.way == Way::send ? ::send(target_.fd, from, size, MSG_DONTWAIT)
                                         : ::write(target_.fd, from, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

void OutputQueue::refuse() {
  refused_ = true;
  pending_.clear();
  current_ = std::string();
  currentWritten_ = 0;
  queuedBytes_ = 0;
}

void OutputQueue::startWriter() {
  if (!writer_.joinable() && !writerRunning_ && !finished_) {
    int fds[2];
    if (wakeRead_ < 0 && ::pipe(fds) == 0) {
      for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      for (int fd : fds) ::fcntl(fd, F_SETFL, O_NONBLOCK);
      wakeRead_ = fds[0];
      wakeWrite_ = fds[1];
    }
    try {
      writer_ = std::thread([this] { writeQueued(); });
      writerRunning_ = true;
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
  bool roomReported = false;
  for (;;) {
    wake_.wait(lock, [this] { return finished_ || (!busy_ && (closing_ || hasQueuedLocked())); });
    if (finished_) {
      // Where a write may wait, this thread finishes the line itself, so
      // that finish need not wait for a write it cannot end.
      if (target_.way == Way::mayWait) {
        changed_.wait(lock, [this] { return !busy_; });
        endLine(lock);
      }
      break;
    }
    if (!hasQueuedLocked()) break;  // closing with everything written
    std::size_t before = written_;
    if (drain(lock, true)) continue;
    bool tookNothing = written_ == before;
    lock.unlock();
    roomReported = awaitDescriptor(roomReported && tookNothing);
    lock.lock();
  }
  writerRunning_ = false;
  changed_.notify_all();
}

// Until the descriptor takes more, or finish wakes the writer; after a
// descriptor reported room and then took nothing (`pause`), until a moment
// has passed instead, so that it is not asked again at once. Whether the
// descriptor reported room.
bool OutputQueue::awaitDescriptor(bool pause) {
  pollfd ready[2] = {{target_.fd, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
  int pauseMs = static_cast<int>(kRoomPause.count());
  if (wakeRead_ < 0) {
    // Without a way to be woken, the wait comes in slices.
    if (pause) {
      ::poll(nullptr, 0, pauseMs);
      return false;
    }
    return ::poll(ready, 1, 50) > 0;
  }
  // While pausing only the wake-up is watched.
  int polled = pause ? ::poll(ready + 1, 1, pauseMs) : ::poll(ready, 2, -1);
  if (polled > 0 && (ready[1].revents & POLLIN) != 0) {
    char drained[16];
    while (::read(wakeRead_, drained, sizeof drained) > 0) {
    }
  }
  return !pause && polled > 0 && ready[0].revents != 0;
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
  stall_ = stall;
  pending_.clear();
  roomWaiters_.clear();
  writtenWaiters_.clear();
  wake_.notify_all();
  wakeWriter();
  std::thread writer = std::move(writer_);
  if (target_.way == Way::mayWait && writer.joinable()) {
    // The writer finishes the line; it is waited for while the host takes
    // something, and left in its write once the host has taken nothing for
    // the stall.
    for (std::size_t seen = written_; !lineFinished_; seen = written_) {
      if (!changed_.wait_for(lock, stall, [&] { return lineFinished_ || written_ != seen; })) {
        break;
      }
    }
    if (!lineFinished_) {
      writer.detach();
      lineFinished_ = true;
      changed_.notify_all();
      return;
    }
    lock.unlock();
    writer.join();
    return;
  }
  // A write in progress never waits for the host, or only for a moment, so
  // these are short: the writer stops at its next step, and so does a post
  // writing on its own. One held in a write all the same (no timer to cut
  // it short) is waited for only while the host takes something.
  lock.unlock();
  if (writer.joinable()) writer.join();
  lock.lock();
  if (!awaitNobodyWriting(lock, stall)) {
    lineFinished_ = true;
    changed_.notify_all();
    return;
  }
  endLine(lock);
}

// With the lock held: until no thread is writing, or the host has taken
// nothing for `stall` (false).
bool OutputQueue::awaitNobodyWriting(std::unique_lock<std::mutex>& lock,
                                     std::chrono::milliseconds stall) {
  for (std::size_t seen = written_; busy_; seen = written_) {
    if (!changed_.wait_for(lock, stall, [&] { return !busy_ || written_ != seen; })) return false;
  }
  return true;
}

// With the lock held and nobody writing: finishes the line begun, if any,
// then drops whatever is left.
void OutputQueue::endLine(std::unique_lock<std::mutex>& lock) {
  bool midLine = !refused_ && currentWritten_ > 0 && currentWritten_ < current_.size() &&
                 current_[currentWritten_ - 1] != '\n';
  if (midLine) {
    std::size_t end = current_.find('\n', currentWritten_) + 1;
    std::string_view rest =
        std::string_view(current_).substr(currentWritten_, end - currentWritten_);
    busy_ = true;
    lock.unlock();
    finishLine(rest, stall_);
    lock.lock();
    busy_ = false;
  }
  current_ = std::string();
  currentWritten_ = 0;
  queuedBytes_ = 0;
  lineFinished_ = true;
  progressed();
}

// Writes `rest` while the host takes it; gives it up once the host has
// taken nothing for `stall`, however often the descriptor reports room.
void OutputQueue::finishLine(std::string_view rest, std::chrono::milliseconds stall) {
  using Clock = std::chrono::steady_clock;
  auto lastTaken = Clock::now();
  bool roomReported = false;
  for (;;) {
    ssize_t written = writeSome(rest);
    if (written < 0) return;
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      countWritten(static_cast<std::size_t>(written));
      lastTaken = Clock::now();
    }
    if (rest.empty()) return;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(lastTaken + stall - Clock::now());
    if (left.count() <= 0) return;  // the host has stopped taking it
    if (roomReported && written == 0) {
      // Room reported and not there: asked again after a moment.
      ::poll(nullptr, 0, static_cast<int>(std::min(left, kRoomPause).count()));
      roomReported = false;
      continue;
    }
    pollfd room{target_.fd, POLLOUT, 0};
    int polled = ::poll(&room, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return;
    roomReported = polled > 0;
  }
}

void OutputQueue::countWritten(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  written_ += bytes;
  changed_.notify_all();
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
  if ((queuedBytes_ == 0 && !busy_) || lineFinished_) {
    notify();
    return;
  }
  writtenWaiters_.push_back(std::move(notify));
  if (!writerRefused_) return;
  startWriter();
  if (writerRefused_) tellLeftWithoutWriter();
}

void OutputQueue::forgetWaiters() {
  std::lock_guard<std::mutex> guard(mutex_);
  roomWaiters_.clear();
  writtenWaiters_.clear();
  leftWithoutWriter_ = nullptr;
}

}  // namespace kestrune
