// The serial queue through which a long-lived program's replies leave: the
// output end of LineServer (line_server.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kestrune {

// No bound on the replies that wait (OutputQueue's maxQueuedBytes).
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
//
// The descriptor's mode is not the queue's to change (every holder of the
// file shares it), so it writes without waiting in whatever mode the host
// handed it over: to a socket with sends that must not wait, to a pipe or a
// terminal through a non-blocking descriptor of its own on the same file,
// and to a file or a memory device (/dev/null, /dev/full) plainly, since
// those never wait for a reader. Anything else, and a pipe or terminal that
// cannot be opened again, is written in pieces of PIPE_BUF once poll reports
// room, which a pipe takes at once. A descriptor that may still make such a
// write wait (another device, such a terminal) is written by the queue's
// own thread while it has one, and every write to it gives up after a few
// milliseconds with what it took (writeWithin), so that no thread, the
// caller's included, waits in it for the host. The end waits for a write
// in progress, on whichever thread, only while the host takes something.
class OutputQueue {
 public:
  explicit OutputQueue(int fd, std::size_t maxQueuedBytes = kUnboundedOutput);
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;
  // Waits until every line posted has been written, or the descriptor
  // refused, or finish has ended the output (a write that finish gave up
  // waiting for is still waited for: a program about to end does not
  // destroy its queue). Without a thread of the queue's own, the destructor
  // writes what waits itself.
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
  // Pending notifications are dropped and never run (whenLeftWithoutWriter's
  // too).
  void forgetWaiters();

  // For a system that refuses the queue its thread: lines that have to wait
  // for room would then wait until the next post. `wake` runs, under the
  // queue's lock and on the posting thread, whenever lines are left waiting
  // with no thread to write them; whoever it wakes calls writeWaiting, now
  // and then, until it returns true.
  void whenLeftWithoutWriter(std::function<void()> wake);
  // What waits, written as far as the descriptor takes it now, never
  // waiting for more than a moment (the queue's thread is asked for again
  // first). True when it no longer waits for this: written, ended, refused,
  // or in the hands of the queue's own thread.
  bool writeWaiting();

  // The end of the output, for a program about to end: lines not yet begun
  // are dropped, now and later, and the line being written, if any, is
  // finished while the host goes on taking it (it is given up once the host
  // has taken nothing for `stall`, so a host that never reads again holds
  // the end for no longer). Returns with the output at the end of a line,
  // or given up. Safe from any thread; a later call returns once the first
  // has.
  void finish(std::chrono::milliseconds stall = kFinishStall);

 private:
  // How the writes reach the descriptor without waiting (see above).
  enum class Way {
    nonBlocking,  // a descriptor of the queue's own, which never waits
    send,         // a socket, with sends that do not wait
    polled,       // PIPE_BUF at a time once poll reports room: never waits
    mayWait,      // the same, but a write may wait for the host, briefly
  };
  struct Target {
    int fd;
    Way way;
    bool own;  // the queue opened fd and closes it
  };
  static Target targetFor(int fd);

  bool hasQueuedLocked() const { return currentWritten_ < current_.size() || !pending_.empty(); }
  // Once the output has ended nothing more waits for room.
  bool roomLocked() const { return queuedBytes_ < maxQueuedBytes_ || lineFinished_; }
  void enqueue(std::string bytes);
  bool drain(std::unique_lock<std::mutex>& lock, bool all);
  bool awaitNobodyWriting(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds stall);
  ssize_t writeSome(std::string_view bytes);
  void startWriter();
  void writeQueued();
  bool awaitDescriptor(bool pause);
  void wakeWriter();
  void endLine(std::unique_lock<std::mutex>& lock);
  void finishLine(std::string_view rest, std::chrono::milliseconds stall);
  void countWritten(std::size_t bytes);
  void tellLeftWithoutWriter();
  void refuse();      // with the lock held
  void progressed();  // with the lock held

  const Target target_;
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
  std::size_t written_ = 0;          // bytes that have left, ever: the end's measure of progress
  bool busy_ = false;                // a thread is writing to the descriptor
  bool refused_ = false;
  bool closing_ = false;                            // the destructor waits for the rest
  bool finished_ = false;                           // finish has ended the output
  bool lineFinished_ = false;                       // and finished the line being written
  bool writerRefused_ = false;                      // the system would not start the writer thread
  bool writerRunning_ = false;                      // also once finish has stopped waiting for it
  std::chrono::milliseconds stall_ = kFinishStall;  // finish's
  std::vector<std::function<void()>> roomWaiters_;
  std::vector<std::function<void()>> writtenWaiters_;
  std::function<void()> leftWithoutWriter_;
  bool leftWithoutWriterTold_ = false;  // and writeWaiting not called since
  std::thread writer_;
  int wakeRead_ = -1;  // wakes the writer from its wait for the descriptor
  int wakeWrite_ = -1;
};

}  // namespace kestrune
