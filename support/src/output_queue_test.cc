// The output queue: lines out, whole and in order, whatever the descriptor's
// mode, without waiting for a host that has stopped reading.
#include "kestrune/support/output_queue.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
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

}  // namespace
}  // namespace kestrune
