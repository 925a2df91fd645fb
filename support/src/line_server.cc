#include "kestrune/support/line_server.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/epoll.h>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>

namespace kestrune {
namespace {

// What one line handed to the main loop costs beyond its bytes: the posted
// handler, the string and the loop's own bookkeeping.
constexpr std::size_t kLineAllowance = 256;

// Reads made one after another for a consumer that answers each line at
// once, before the loop's other work gets a turn.
constexpr int kReadsInARow = 16;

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

// A descriptor of its own that is readable whenever `fd` is (an epoll set
// holding it), or -1 where `fd` cannot be watched (a regular file, /dev/null).
int watchForInput(int fd) {
  int watch = ::epoll_create1(EPOLL_CLOEXEC);
  if (watch < 0) return -1;
  epoll_event interest{};
  interest.events = EPOLLIN;
  if (::epoll_ctl(watch, EPOLL_CTL_ADD, fd, &interest) != 0) {
    ::close(watch);
    return -1;
  }
  return watch;
}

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

struct LineServer::Reader {
  Reader(RunLoop& loop, LineServerOptions options, LineServerHandlers handlers,
         std::shared_ptr<OutputQueue> output)
      : loop(loop),
        options(std::move(options)),
        handlers(std::move(handlers)),
        output(std::move(output)) {}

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
          // A host that has stopped reading gets no more replies queued for
          // it than the bound: the next line waits here, then in the pipe.
          self->output->waitForRoom();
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
  const std::shared_ptr<OutputQueue> output;
  std::mutex mutex;
  std::condition_variable roomFreed;
  std::size_t queued = 0;  // cost of the lines posted and not yet handled
  std::condition_variable endPostReturned;
  bool endPosted = false;
};

// Everything here runs on the loop's thread, so it needs no lock. Bytes read
// are fed to the splitter one line at a time and only while there is room, so
// the bound holds within a read as well; what is left waits in the buffer.
struct LineServer::LoopReader : std::enable_shared_from_this<LineServer::LoopReader> {
  LoopReader(RunLoop& loop, const LineServerOptions& options, std::shared_ptr<OutputQueue> output)
      : loop(loop),
        options(options),
        output(std::move(output)),
        splitter(
            options.lines,
            [this](std::string line) {
              queuedCost += line.size() + kLineAllowance;
              lines.push_back(TakenLine{std::move(line), false});
            },
            [this] {
              queuedCost += kLineAllowance;
              lines.push_back(TakenLine{"", true});
            }),
        buffer(64 * 1024) {}

  void start() {
    // A regular file or /dev/null cannot be watched, but never makes a read
    // wait either: those are read directly from the loop.
    int watch = watchForInput(options.inputFd);
    if (watch >= 0) {
      auto descriptor = std::make_unique<asio::posix::stream_descriptor>(loop.context());
      asio::error_code error;
      descriptor->assign(watch, error);
      if (error) {
        ::close(watch);
      } else {
        input = std::move(descriptor);
      }
    }
    pump();
  }

  // Leaves the input open; reads still pending end.
  void stop() {
    stopped = true;
    if (!input) return;
    asio::error_code ignored;
    input->close(ignored);
    input.reset();
  }

  bool hasRoom() const {
    return queuedCost == 0 || queuedCost + kLineAllowance <= options.maxReadAheadBytes;
  }

  void pump() {
    feedWhileRoom();
    if (wantsInput() && !receiving) read();
    deliver(false);
  }

  bool wantsInput() const { return unfed.empty() && !ended && !reading && !stopped && hasRoom(); }

  void feedWhileRoom() {
    while (unfed.size() > 0 && hasRoom()) {
      std::size_t newline = unfed.find('\n');
      std::size_t take = newline == std::string_view::npos ? unfed.size() : newline + 1;
      splitter.feed(unfed.substr(0, take));
      unfed.remove_prefix(take);
    }
  }

  void read() {
    reading = true;
    auto self = shared_from_this();
    if (!input) {
      asio::post(loop.context(), [self] {
        self->reading = false;
        if (self->stopped) return;
        self->received(readSome(self->options.inputFd, self->buffer.data(), self->buffer.size()));
      });
      return;
    }
    // The watch tells only of what arrives while it waits: what is there
    // already is read on the loop's next turn.
    if (inputReady()) {
      asio::post(loop.context(), [self] { self->readWhenReady(); });
      return;
    }
    input->async_wait(asio::posix::descriptor_base::wait_read,
                      [self](const asio::error_code& error) {
                        if (error) {
                          self->reading = false;
                          if (!self->stopped) self->received(-1);
                          return;
                        }
                        self->readWhenReady();
                      });
  }

  void readWhenReady() {
    reading = false;
    if (stopped) return;
    std::optional<ssize_t> n = readNow();
    if (!n) {
      // Taken by another reader of the same input: wait again.
      pump();
      return;
    }
    received(*n);
  }

  // A consumer already waiting gets the line at once, inside the read's own
  // handler, and the next read starts only after it: a request that is
  // answered at once has its reply out before the loop asks the input for
  // more, and no hand-off through the loop's queue sits in between. When the
  // consumer has answered and waits again with nothing left over, whatever
  // the host sent meanwhile is read here too, up to a few lines in a row so
  // that a host that never pauses cannot hold off the loop's other work.
  void received(ssize_t n) {
    for (int inARow = 1;; ++inARow) {
      if (n <= 0) {
        splitter.finish();
        ended = true;
      } else {
        unfed = std::string_view(buffer.data(), static_cast<std::size_t>(n));
      }
      feedWhileRoom();
      receiving = true;
      deliver(true);
      pump();
      receiving = false;
      if (inARow == kReadsInARow || !waiter || !lines.empty() || !wantsInput()) break;
      std::optional<ssize_t> more = readNow();
      if (!more) break;
      n = *more;
    }
    pump();
  }

  bool inputReady() const {
    pollfd ready{options.inputFd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }

  // What the input holds right now, without waiting: nothing when it would
  // have to wait (or is not watched), else as for received. A read is made
  // only once poll has found something there (data, the end or an error), so
  // the input is read in whatever mode the host handed it over: the mode
  // belongs to every holder of the pipe, and the reader never changes it.
  std::optional<ssize_t> readNow() {
    if (!input || !inputReady()) return std::nullopt;
    ssize_t n = ::read(options.inputFd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return std::nullopt;
    return n;
  }

  // Hands the next line, or the end, to the waiting consumer: run here when
  // `now`, else posted (takeLine promises not to run it inside itself).
  void deliver(bool now) {
    if (stopped || !waiter || (lines.empty() && !ended)) return;
    // While the host leaves too many replies unread, the next line waits (and
    // behind it, once the read-ahead is full, the input).
    if (!lines.empty() && !output->hasRoom()) {
      awaitRoom();
      return;
    }
    std::optional<TakenLine> next;
    if (!lines.empty()) {
      next = std::move(lines.front());
      lines.pop_front();
      queuedCost -= next->text.size() + kLineAllowance;
    }
    auto handler = std::move(waiter);
    waiter = nullptr;
    if (now) {
      handler(std::move(next));
    } else {
      asio::post(loop.context(), [handler = std::move(handler), next = std::move(next)]() mutable {
        handler(std::move(next));
      });
    }
    pump();
  }

  void awaitRoom() {
    if (awaitingRoom) return;
    awaitingRoom = true;
    std::weak_ptr<LoopReader> weak = shared_from_this();
    output->whenRoom([weak, &context = loop.context()] {
      asio::post(context, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->awaitingRoom = false;
        self->deliver(true);
      });
    });
  }

  RunLoop& loop;
  const LineServerOptions options;
  const std::shared_ptr<OutputQueue> output;
  LineSplitter splitter;
  std::vector<char> buffer;
  std::string_view unfed;  // read but not yet split, inside `buffer`
  // Readable when the input is: a descriptor of the reader's own, which the
  // loop may put in any mode it needs.
  std::unique_ptr<asio::posix::stream_descriptor> input;
  std::deque<TakenLine> lines;
  std::size_t queuedCost = 0;  // of the lines split and not yet taken
  std::function<void(std::optional<TakenLine>)> waiter;
  bool reading = false;
  bool ended = false;
  bool stopped = false;
  bool receiving = false;     // inside received, which starts the next read itself
  bool awaitingRoom = false;  // in the output, for the next line
};

LineServer::LineServer(RunLoop& loop, LineServerOptions options)
    : loop_(loop),
      options_(std::move(options)),
      output_(std::make_shared<OutputQueue>(options_.outputFd, options_.maxQueuedOutputBytes)) {}

LineServer::~LineServer() {
  output_->forgetWaiters();
  if (loopReader_) loopReader_->stop();
}

void LineServer::whenWritten(std::function<void()> handler) {
  output_->whenWritten([this, handler = std::move(handler)] { loop_.post(handler); });
}

void LineServer::finishOutputBeforeSignal(int signal) {
  try {
    signalThread_ = std::make_unique<SignalThread>(std::initializer_list<int>{signal},
                                                   [output = output_](int caught) {
                                                     output->finish();
                                                     endBySignal(caught);
                                                   });
  } catch (const std::system_error&) {
    // No thread to spare: the signal keeps its default action.
  }
}

void LineServer::startOnLoop() {
  loopReader_ = std::make_shared<LoopReader>(loop_, options_, output_);
  loopReader_->start();
}

void LineServer::takeLine(std::function<void(std::optional<TakenLine>)> handler) {
  loopReader_->waiter = std::move(handler);
  loopReader_->deliver(false);
}

void LineServer::start(LineServerHandlers handlers) {
  auto reader = std::make_shared<Reader>(loop_, options_, std::move(handlers), output_);
  std::thread([reader] { Reader::run(reader); }).detach();
}

}  // namespace kestrune
