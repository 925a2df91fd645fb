#include "kestrune/support/line_server.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>

#include "kestrune/support/loop_input.h"

namespace kestrune {
namespace {

// What one line handed to the main loop costs beyond its bytes: the posted
// handler, the string and the loop's own bookkeeping.
constexpr std::size_t kLineAllowance = 256;

// Reads made one after another for a consumer that answers each line at
// once, before the loop's other work gets a turn.
constexpr int kReadsInARow = 16;

// How often the loop writes replies that wait for room when the system has
// refused the output queue its thread.
constexpr auto kOutputRetry = std::chrono::milliseconds(20);

}  // namespace

// A read that took nothing without being the end (a raw terminal's, which
// does not wait) waits for input like one that would have had to wait, so
// the reader does not spin while nothing comes.
ssize_t readSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n > 0 || (n == 0 && emptyReadEnds(fd))) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return -1;
  }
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

  // The reader thread: every line to the loop in order, within the bounds,
  // then the end.
  static void readRequestLines(const std::shared_ptr<Reader>& self) {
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
        source(options.inputFd),
        buffer(64 * 1024) {}

  void start() {
    // A regular file or /dev/null cannot be watched, but never makes a read
    // wait either: those are read directly from the loop, and so is an input
    // that can never be read, whose first read ends it.
    int watch = source.takeWatch();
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
  // have to wait (or is not watched), else as for received. The input stays
  // in whatever mode the host handed it over, since the mode belongs to every
  // holder of the pipe, and the read still never waits, also when another
  // holder takes the bytes first (loop_input.cc).
  std::optional<ssize_t> readNow() {
    if (!input) return std::nullopt;
    return source.readNow(buffer.data(), buffer.size());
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
  LoopInput source;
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

// Without a thread of the output queue's own, the replies that wait for
// room are written from the loop, a moment apart, until none waits.
struct LineServer::OutputPump {
  OutputPump(RunLoop& loop, std::shared_ptr<OutputQueue> output)
      : timer(loop), output(std::move(output)) {}

  void wake() {
    if (armed) return;
    armed = true;
    writeOrWait();
  }

  void writeOrWait() {
    if (output->writeWaiting()) {
      armed = false;
      return;
    }
    timer.once(kOutputRetry, [this] { writeOrWait(); });
  }

  Timer timer;
  const std::shared_ptr<OutputQueue> output;
  bool armed = false;
};

LineServer::LineServer(RunLoop& loop, LineServerOptions options)
    : loop_(loop),
      options_(std::move(options)),
      output_(std::make_shared<OutputQueue>(options_.outputFd, options_.maxQueuedOutputBytes)),
      outputPump_(std::make_shared<OutputPump>(loop_, output_)) {
  output_->whenLeftWithoutWriter([&loop = loop_, pump = std::weak_ptr<OutputPump>(outputPump_)] {
    loop.post([pump] {
      if (auto live = pump.lock()) live->wake();
    });
  });
}

LineServer::~LineServer() {
  output_->forgetWaiters();
  if (loopReader_) loopReader_->stop();
}

void LineServer::whenWritten(std::function<void()> handler) {
  output_->whenWritten([this, handler = std::move(handler)] { loop_.post(handler); });
}

void LineServer::finishOutputBeforeSignal(int signal) {
  // An ignored signal is the parent's choice, kept across exec: the program
  // was not meant to end by it.
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == SIG_IGN) {
    return;
  }
  signalToFinishBefore_ = signal;
  if (reading_ && !readerWaiting_) startSignalThread();
}

void LineServer::startSignalThread() {
  int signal = std::exchange(signalToFinishBefore_, 0);
  if (signal == 0 || signalThread_ || loopSignal_) return;
  auto finishThenEnd = [output = output_](int caught) {
    output->finish();
    endBySignal(caught);
  };
  try {
    signalThread_ =
        std::make_unique<SignalThread>(std::initializer_list<int>{signal}, finishThenEnd);
  } catch (const std::system_error&) {
    // No thread to spare: the loop takes the signal, once it is done with
    // the handler it is running. No write holds the loop for more than a
    // moment, so the signal is not held up by a host that has stopped
    // reading, and the line being written is still finished first.
    loopSignal_ =
        std::make_unique<SignalSource>(loop_, std::initializer_list<int>{signal}, finishThenEnd);
  }
}

void LineServer::startOnLoop() {
  reading_ = true;
  loopReader_ = std::make_shared<LoopReader>(loop_, options_, output_);
  loopReader_->start();
  if (!readerWaiting_) startSignalThread();
}

void LineServer::takeLine(std::function<void(std::optional<TakenLine>)> handler) {
  loopReader_->waiter = std::move(handler);
  loopReader_->deliver(false);
}

void LineServer::start(LineServerHandlers handlers) {
  reading_ = true;
  readerWaiting_ = true;
  startReader(std::make_shared<Reader>(loop_, options_, std::move(handlers), output_), 0);
}

// A system with no thread to spare now may have one shortly (other programs
// end, this one's own work finishes); meanwhile the requests wait in the pipe.
// One that keeps refusing does not get asked for ever: the loop reads.
void LineServer::startReader(std::shared_ptr<Reader> reader, int refusals) {
  auto body = [reader] { Reader::readRequestLines(reader); };
  try {
    (options_.startThread ? options_.startThread(body) : std::thread(body)).detach();
  } catch (const std::system_error&) {
    if (refusals < kReaderRetries) {
      if (!readerRetry_) readerRetry_ = std::make_unique<Timer>(loop_);
      readerRetry_->once(kReaderRetry,
                         [this, reader, refusals] { startReader(reader, refusals + 1); });
      return;
    }
    readerWaiting_ = false;
    readOnLoop(reader);
    return;
  }
  readerWaiting_ = false;
  startSignalThread();
}

void LineServer::readOnLoop(const std::shared_ptr<Reader>& reader) {
  startOnLoop();
  handOnFromLoop(loopReader_, std::make_shared<const LineServerHandlers>(reader->handlers));
}

// Every line taken from the loop's reader to the handlers, in order, then
// the end; nothing once the server is gone.
void LineServer::handOnFromLoop(const std::shared_ptr<LoopReader>& reader,
                                std::shared_ptr<const LineServerHandlers> handlers) {
  reader->waiter = [weak = std::weak_ptr<LoopReader>(reader),
                    handlers](std::optional<TakenLine> line) {
    auto self = weak.lock();
    if (!self || self->stopped) return;
    if (!line) {
      if (handlers->onEnd) handlers->onEnd();
      return;
    }
    if (!line->overlong) {
      if (handlers->onLine) handlers->onLine(std::move(line->text));
    } else if (handlers->onOverlong) {
      handlers->onOverlong();
    }
    handOnFromLoop(self, handlers);
  };
  reader->deliver(false);
}

}  // namespace kestrune
