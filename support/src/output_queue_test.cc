// The output queue: lines out, whole and in order, whatever the descriptor's
// mode, without waiting for a host that has stopped reading.
#include "kestrune/support/output_queue.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/src/pipes_for_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace testing_pipes;

TEST(OutputQueue, LinesFromManyThreadsStayWholeAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  constexpr int kThreads = 8, kLines = 400;
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  {
    OutputQueue queue(fds[1]);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&queue, t] {
        // Long lines, so that writes are large enough to be split if they
        // were not written whole.
        std::string pad(3000 + t * 100, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i)
          queue.post(std::to_string(t) + ":" + std::to_string(i) + ":" + pad);
      });
    }
    for (auto& w : writers) w.join();
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  std::map<int, int> next;
  std::size_t start = 0, lines = 0;
  while (start < received.size()) {
    std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = received.substr(start, end - start);
    int t = std::stoi(line);
    int i = std::stoi(line.substr(line.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    std::string pad = line.substr(line.rfind(':') + 1);
    EXPECT_EQ(pad, std::string(3000 + t * 100, static_cast<char>('a' + t)));
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

// Asks for a notification (`ask` registers it), sees that none comes while
// nobody reads, then lets the reader go and waits for it.
void toldOnlyOnceRead(LateReader& reader, const std::function<void(std::function<void()>)>& ask) {
  std::promise<void> told;
  ask([&] { told.set_value(); });
  auto future = told.get_future();
  EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
  reader.start();
  future.wait();
}

TEST(OutputQueue, PostingNeverWaitsForAHostThatHasStoppedReading) {
  Pipe out;  // blocking, as hosts hand it over
  LateReader reader(out.read);
  std::string expected;
  {
    OutputQueue queue(out.write);
    // Far more than the pipe holds, in lines short and long, with nobody
    // reading: every post returns.
    for (int i = 0; i < 2000; ++i) {
      std::string line = std::to_string(i) + std::string(i % 7 == 0 ? 20000 : 40, 'x');
      queue.post(line);
      expected += line + "\n";
    }
    toldOnlyOnceRead(reader, [&](auto notify) { queue.whenWritten(std::move(notify)); });
  }
  out.closeWrite();
  reader.join();
  EXPECT_EQ(reader.received, expected);
}

TEST(OutputQueue, RoomIsToldOnceTheHostHasReadBelowTheBound) {
  Pipe out;
  LateReader reader(out.read);
  {
    OutputQueue queue(out.write, 256 * 1024);
    while (queue.hasRoom()) queue.post(std::string(1000, 'r'));
    toldOnlyOnceRead(reader, [&](auto notify) { queue.whenRoom(std::move(notify)); });
    EXPECT_TRUE(queue.hasRoom());
    queue.waitForRoom();
  }
  out.closeWrite();
}

TEST(OutputQueue, AClosedReadEndDropsTheRestAndCountsAsWritten) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe out;
  OutputQueue queue(out.write);
  for (int i = 0; i < 100; ++i) queue.post(std::string(10000, 'q'));
  out.closeRead();
  std::promise<void> written;
  queue.whenWritten([&] { written.set_value(); });
  written.get_future().wait();
  queue.post("after");  // dropped, without waiting
}

// A line longer than the descriptor holds, begun at once, then lines of many
// lengths, the longer ones several times PIPE_BUF; `posted` gets what they
// add up to.
const std::string kLongLine(200 * 1024, 'L');
void postMany(OutputQueue& queue, std::string& posted) {
  queue.post(kLongLine);
  posted = kLongLine + "\n";
  for (int i = 0; i < 400; ++i) {
    std::string line = std::to_string(i) + ":" + std::string(20 + (i * 997) % 9000, 'a' + i % 26);
    queue.post(line);
    posted += line + "\n";
  }
}

// The end of the output while the host reads slowly: the line being written
// is finished, the ones after it are dropped, and so is a line posted later.
TEST(OutputQueue, TheEndFinishesTheLineBeingWrittenAndDropsTheRest) {
  for (bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    Pipe out(socket);
    std::string received;
    std::thread reader([&received, fd = out.read] {
      char buffer[700];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        received.append(buffer, n);
        std::this_thread::sleep_for(200us);
      }
    });
    std::string posted;
    {
      OutputQueue queue(out.write);
      postMany(queue, posted);
      queue.finish();
      queue.post("after");
      out.closeWrite();
    }
    reader.join();
    ASSERT_GT(received.size(), kLongLine.size());
    EXPECT_EQ(received.back(), '\n');
    EXPECT_LT(received.size(), posted.size());
    EXPECT_EQ(posted.substr(0, received.size()), received);
  }
}

std::size_t unreadBytes(int fd) {
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
}

// A host that never reads again cannot hold the end: the line is given up
// once it has taken nothing for the stall.
TEST(OutputQueue, TheEndGivesUpALineTheHostStopsTaking) {
  Pipe out;
  std::string posted;
  OutputQueue queue(out.write);
  postMany(queue, posted);
  auto ended = std::async(std::launch::async, [&] { queue.finish(50ms); });
  EXPECT_EQ(ended.wait_for(60s), std::future_status::ready);
  EXPECT_LT(unreadBytes(out.read), kLongLine.size());
  queue.post("after");
  std::promise<void> written;
  queue.whenWritten([&] { written.set_value(); });
  EXPECT_EQ(written.get_future().wait_for(60s), std::future_status::ready);
}

TEST(OutputQueue, AFullNonBlockingOutputPipeIsWaitedForAndTheLineStaysWhole) {
  Pipe out;
  setNonBlocking(out.write);
  const std::string line(1 << 20, 'z');
  std::string received;
  const int writeEnd = out.write, readEnd = out.read;
  std::thread reader([&received, writeEnd, readEnd] {
    // Start reading only once the writer has filled the pipe.
    for (;;) {
      pollfd room{writeEnd, POLLOUT, 0};
      if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) break;
      std::this_thread::sleep_for(1ms);
    }
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  {
    OutputQueue queue(out.write);
    queue.post(line);
    queue.post("after");
  }  // the queue is gone once both lines are out
  out.closeWrite();
  reader.join();
  EXPECT_EQ(received.size(), line.size() + 1 + 6);
  EXPECT_EQ(received, line + "\n" + "after\n");
}

// Lines posted a few at a time, each while nothing waits before it, so that
// each is written at once by the poster, far more than a terminal holds.
void trickle(OutputQueue& queue, std::string* posted = nullptr) {
  for (int i = 0; i < 3000; ++i) {
    std::string line = std::to_string(i) + ":" + std::string(100 + (i * 37) % 5000, 'a' + i % 26);
    queue.post(line);
    if (posted != nullptr) *posted += line + "\n";
    if (i % 8 == 7) std::this_thread::sleep_for(100us);
  }
}

// What a terminal in its own mode makes of "\n".
std::string asTerminalShowsIt(const std::string& lines) {
  std::string shown;
  for (char c : lines) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// A host that reads a terminal slowly, `slave` being the program's end: the
// bytes read until the poster is done and nothing more comes (the master
// does not always tell that the slave has closed).
struct TerminalReader {
  explicit TerminalReader(int master)
      : thread([this, master] {
          char buffer[700];
          for (;;) {
            pollfd ready{master, POLLIN, 0};
            int polled = ::poll(&ready, 1, 200);
            if (polled == 0 && allWritten) break;
            if (polled <= 0) continue;
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, n);
            std::this_thread::sleep_for(100us);
          }
        }) {}
  std::string join() {
    allWritten = true;
    thread.join();
    return received;
  }
  std::atomic<bool> allWritten{false};
  std::string received;
  std::thread thread;
};

// A terminal reports room and then makes a write of a few kilobytes wait, in
// its blocking mode, which is the host's: neither a post nor the end waits
// for a host that reads nothing.
TEST(OutputQueue, ATerminalNobodyReadsHoldsUpNeitherAPostNorTheEnd) {
  Terminal terminal;
  auto queue = std::make_unique<OutputQueue>(terminal.slave);
  std::promise<void> ended;
  std::thread poster([&] {
    trickle(*queue);
    queue->finish(50ms);
    ended.set_value();
  });
  EXPECT_EQ(ended.get_future().wait_for(60s), std::future_status::ready);
  // A write that waits returns once the host's end is gone.
  terminal.closeMaster();
  poster.join();
}

TEST(OutputQueue, AHostReadingATerminalSlowlyGetsEveryLineWholeAndInOrder) {
  Terminal terminal;
  TerminalReader reader(terminal.master);
  std::string posted;
  {
    OutputQueue queue(terminal.slave);
    queue.post(kLongLine);
    posted = kLongLine + "\n";
    trickle(queue, &posted);
  }
  std::string received = reader.join();
  EXPECT_EQ(received.size(), asTerminalShowsIt(posted).size());
  EXPECT_TRUE(received == asTerminalShowsIt(posted));
}

// The same with a terminal the queue cannot open in a mode of its own, in a
// process of its own that has no right to open it: the queue's own thread
// writes, and the end stops waiting for it once the host takes nothing. A
// process that hangs is ended by the alarm.
void withoutTheRightToOpen(const Terminal& terminal) {
  ::alarm(60);
  if (::fchmod(terminal.slave, 0) != 0) ::_exit(3);
  if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
}

TEST(OutputQueueDeathTest, ATerminalThatCannotBeOpenedAgainHoldsUpNeitherAPostNorTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Terminal terminal;
        withoutTheRightToOpen(terminal);
        // Not destroyed: its thread may be held in a write for good.
        auto* queue = new OutputQueue(terminal.slave);
        trickle(*queue);
        queue->finish(50ms);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OutputQueueDeathTest, ATerminalThatCannotBeOpenedAgainGetsEveryLineWholeAndInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Terminal terminal;
        withoutTheRightToOpen(terminal);
        TerminalReader reader(terminal.master);
        std::string posted;
        {
          OutputQueue queue(terminal.slave);
          queue.post(kLongLine);
          posted = kLongLine + "\n";
          trickle(queue, &posted);
        }
        ::_exit(reader.join() == asTerminalShowsIt(posted) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// And no thread to spare for the queue's writer: a cap on the threads of the
// user the process now runs as, which it has reached already (the threads a
// test needs are started before).
void withoutAThreadToSpare() {
  rlimit one{1, 1};
  if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(3);
  try {
    std::thread([] {}).join();
    ::_exit(4);  // not refused: the test would show nothing
  } catch (const std::system_error&) {
  }
}

// Without a thread of the queue's own, a post writes what waits itself,
// where a write that asks for no more than PIPE_BUF may still wait for good.
TEST(OutputQueueDeathTest, WithoutAThreadNeitherAPostNorTheEndWaitsForATerminalNobodyReads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Terminal terminal;
        withoutTheRightToOpen(terminal);
        withoutAThreadToSpare();
        auto* queue = new OutputQueue(terminal.slave);
        trickle(*queue);
        queue->finish(50ms);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The end comes on a thread of its own (a signal's, the input's reader at
// end of input) while another goes on posting into a terminal that is full.
TEST(OutputQueueDeathTest, WithoutAThreadTheEndDoesNotWaitForAPostIntoAFullTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Terminal terminal;
        withoutTheRightToOpen(terminal);
        std::promise<OutputQueue*> made;
        std::atomic<bool> ended{false};
        std::thread ender([&, slave = terminal.slave] {
          OutputQueue* queue = made.get_future().get();
          for (;;) {
            pollfd room{slave, POLLOUT, 0};
            if (::poll(&room, 1, 0) == 0) break;
            std::this_thread::sleep_for(1ms);
          }
          queue->finish(50ms);
          ended = true;
        });
        withoutAThreadToSpare();
        auto* queue = new OutputQueue(terminal.slave);
        made.set_value(queue);
        for (int i = 0; !ended; ++i) queue->post(std::to_string(i) + std::string(3000, 'p'));
        ender.join();
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A host that reads slowly gets every line, whole and in order, also those
// that had to wait for room after the last post: the queue's destructor
// writes them.
TEST(OutputQueueDeathTest, WithoutAThreadASlowHostGetsEveryLineWholeAndInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Terminal terminal;
        withoutTheRightToOpen(terminal);
        TerminalReader reader(terminal.master);
        withoutAThreadToSpare();
        std::string posted;
        {
          OutputQueue queue(terminal.slave);
          queue.post(kLongLine);
          posted = kLongLine + "\n";
          trickle(queue, &posted);
        }
        ::_exit(reader.join() == asTerminalShowsIt(posted) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Or, while the queue lives, whoever it wakes for them (a program's loop):
// once writeWaiting says so, everything has been written.
TEST(OutputQueueDeathTest, WithoutAThreadTheLinesLeftWaitingAreWrittenByWhomeverItWakes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Terminal terminal;
        withoutTheRightToOpen(terminal);
        TerminalReader reader(terminal.master);
        withoutAThreadToSpare();
        std::string posted;
        auto* queue = new OutputQueue(terminal.slave);
        std::atomic<int> wakes{0};
        queue->whenLeftWithoutWriter([&] { ++wakes; });
        queue->post(kLongLine);
        posted = kLongLine + "\n";
        trickle(*queue, &posted);
        if (wakes == 0) ::_exit(2);
        while (!queue->writeWaiting()) std::this_thread::sleep_for(20ms);
        bool written = false;
        queue->whenWritten([&] { written = true; });
        if (!written) ::_exit(5);
        ::_exit(reader.join() == asTerminalShowsIt(posted) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrune
