// The line server's two ends: lines in, handed to the run loop in order and
// never far ahead of it; lines out, whole, whatever the descriptors' mode.
#include "kestrune/support/line_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// A pipe, or a connected pair of stream sockets.
struct Pipe {
  explicit Pipe(bool socket = false) {
    int fds[2];
    EXPECT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : ::pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  int read = -1;
  int write = -1;
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool writeAllBlocking(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `bytes` without blocking until the reader stops taking them (the
// pipe stays full for a while), then returns how much went in; the
// descriptor is left blocking again for the rest.
std::size_t writeUntilStuck(int fd, const std::string& bytes) {
  setNonBlocking(fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd room{fd, POLLOUT, 0};
    if (::poll(&room, 1, 300) == 0) break;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return done;
}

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

// Reads everything from `fd` until end of input, on a thread of its own,
// once `start` is set.
struct LateReader {
  explicit LateReader(int fd)
      : thread([this, fd] {
          started.get_future().wait();
          char buffer[65536];
          ssize_t n;
          while ((n = ::read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, n);
        }) {}
  ~LateReader() { join(); }
  void start() {
    if (!begun) started.set_value();
    begun = true;
  }
  void join() {
    start();
    if (thread.joinable()) thread.join();
  }
  std::promise<void> started;
  bool begun = false;
  std::string received;
  std::thread thread;
};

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

TEST(LineServer, EndOfInputIsSeenWhileTheHostLeavesRepliesUnread) {
  Pipe in, out;
  LateReader reader(out.read);
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = in.read;
  options.outputFd = out.write;
  const std::string reply(5000, 'p');
  // Replies to these fill the output pipe many times over.
  std::string requests;
  for (int i = 0; i < 500; ++i) requests += "ping\n";
  ASSERT_TRUE(writeAllBlocking(in.write, requests));
  in.closeWrite();
  int handled = 0;
  bool ended = false;
  {
    LineServer server(loop, options);
    server.start({[&](std::string) {
                    ++handled;
                    server.writeLine(reply);
                  },
                  nullptr,
                  [&] {
                    ended = true;
                    loop.stop();
                  }});
    loop.run();
    EXPECT_TRUE(ended);
    EXPECT_EQ(handled, 500);
    reader.start();
  }
  out.closeWrite();
  reader.join();
  EXPECT_EQ(reader.received.size(), 500 * (reply.size() + 1));
}

// Only spaces, tabs and the ideographic space (three bytes in UTF-8).
bool isSpaces(std::string_view piece) {
  while (!piece.empty()) {
    if (piece[0] == ' ' || piece[0] == '\t') {
      piece.remove_prefix(1);
    } else if (piece.substr(0, 3) == "\xE3\x80\x80") {
      piece.remove_prefix(3);
    } else {
      return false;
    }
  }
  return true;
}

TEST(LineSplitterBlank, BlankLinesOverLongOrNotGetNothingWhereverTheReadsCut) {
  const std::string ideographic = "\xE3\x80\x80";
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    int overlong;
  };
  const std::vector<Case> cases = {
      {{"  \n", "ok\n"}, {"ok"}, 0},
      // Over-long runs of white space, one cut inside a three-byte space.
      {{std::string(40, ' ') + "\n", "ok\n"}, {"ok"}, 0},
      {{ideographic + ideographic + "\xE3\x80", "\x80\t\t\t\n", "ok\n"}, {"ok"}, 0},
      {{"\xE3", "\x80", "\x80", std::string(20, ' '), "\n", "ok\n"}, {"ok"}, 0},
      // One character that is not white space makes the whole line count.
      {{std::string(20, ' '), "x", std::string(20, ' ') + "\n", "ok\n"}, {"ok"}, 1},
      {{std::string(20, ' ') + "\xE3\x80", "\n", "ok\n"}, {"ok"}, 1},
      // Unterminated at the end: a blank one is still nothing.
      {{"ok\n", std::string(40, ' ')}, {"ok"}, 0},
      {{"ok\n", std::string(40, 'y')}, {"ok"}, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    LineOptions options;
    options.maxLineBytes = 8;
    options.isBlank = isSpaces;
    std::vector<std::string> lines;
    int overlong = 0;
    LineSplitter splitter(
        options, [&](std::string l) { lines.push_back(l); }, [&] { ++overlong; });
    for (const auto& c : cases[i].chunks) splitter.feed(c);
    splitter.finish();
    EXPECT_EQ(lines, cases[i].lines);
    EXPECT_EQ(overlong, cases[i].overlong);
  }
}

// Runs a server on `input` until onEnd; returns the lines in the order the
// loop handled them.
std::vector<std::string> serve(RunLoop& loop, LineServerOptions options,
                               std::function<void(const std::string&)> onEach = nullptr) {
  std::vector<std::string> lines;
  LineServer server(loop, options);
  server.start({[&](std::string line) {
                  lines.push_back(line);
                  if (onEach) onEach(line);
                },
                nullptr, [&] { loop.stop(); }});
  loop.run();
  return lines;
}

TEST(LineServer, ANonBlockingInputIsWaitedForNotTakenAsItsEnd) {
  Pipe in;
  setNonBlocking(in.read);
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = in.read;
  // Each line is written only after the one before was handled, so the
  // reader finds the pipe empty again and again.
  ASSERT_TRUE(writeAllBlocking(in.write, "one\n"));
  auto lines = serve(loop, options, [&](const std::string& line) {
    if (line == "one") writeAllBlocking(in.write, "two\n");
    if (line == "two") in.closeWrite();
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

TEST(LineServer, AFullNonBlockingOutputPipeIsWaitedForAndTheLineStaysWhole) {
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

TEST(LineServer, ReadAheadIsBoundedAndLaterLinesWaitInThePipe) {
  Pipe in;
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = in.read;
  options.maxReadAheadBytes = 64 * 1024;
  std::promise<void> firstHandled;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<std::size_t> accepted{0};
  const std::string request = std::string(100, 'r') + "\n";
  constexpr std::size_t kOffered = 8 << 20;

  std::thread writer([&] {
    ASSERT_TRUE(writeAllBlocking(in.write, "first\n"));
    firstHandled.get_future().wait();
    // While the loop is stuck in the first line, write until the pipe
    // stays full.
    std::string all;
    while (all.size() < kOffered) all += request;
    std::size_t done = writeUntilStuck(in.write, all);
    accepted = done;
    release.set_value();
    ASSERT_TRUE(writeAllBlocking(in.write, all.substr(done)));
    in.closeWrite();
  });
  auto lines = serve(loop, options, [&](const std::string& line) {
    if (line == "first") {
      firstHandled.set_value();
      released.wait();
    }
  });
  writer.join();
  // The pipe, one read buffer and the read-ahead: far less than offered.
  EXPECT_LT(accepted.load(), std::size_t{1} << 20);
  // Nothing is lost once the loop moves again.
  EXPECT_EQ(lines.size(), 1 + kOffered / request.size() + (kOffered % request.size() ? 1 : 0));
}

TEST(LineServer, EndAtOnceRunsOnTheReaderWithoutWaitingForTheLoop) {
  Pipe in;
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = in.read;
  options.endAtOnce = true;
  options.lines.takeUnterminatedLastLine = false;
  std::promise<void> ended;
  int handled = 0;
  LineServer server(loop, options);
  server.start({[&](std::string) { ++handled; }, nullptr, [&] { ended.set_value(); }});
  ASSERT_TRUE(writeAllBlocking(in.write, "a\nb\nunterminated"));
  in.closeWrite();
  // The loop has not run: the end does not wait for the lines.
  ended.get_future().wait();
  EXPECT_EQ(handled, 0);
  loop.post([&] { loop.stop(); });
  loop.run();
  EXPECT_EQ(handled, 2);
}

// Taking lines from a server read by the loop itself: every line in order,
// then nothing, once.
struct Taker {
  explicit Taker(LineServer& server, RunLoop& loop) : server(server), loop(loop) {}

  void takeNext() {
    auto returned = std::make_shared<bool>(false);
    server.takeLine([this, returned](std::optional<TakenLine> line) {
      if (!*returned) ++inlineCalls;
      if (!line) {
        ++ends;
        loop.stop();
        return;
      }
      taken.push_back(line->overlong ? std::string("<overlong>") : line->text);
      if (onEach) onEach(taken.back());
      takeNext();
    });
    *returned = true;
  }

  LineServer& server;
  RunLoop& loop;
  std::vector<std::string> taken;
  std::function<void(const std::string&)> onEach;
  int ends = 0;
  int inlineCalls = 0;
};

// A line that reaches a waiting taker is handed over inside the read that
// brought it, one that was already waiting is posted: with a read-ahead of a
// single line, the two ways take turns.
// A server reading `fd` on `loop`.
std::unique_ptr<LineServer> loopServer(RunLoop& loop, int fd, LineServerOptions options = {}) {
  options.inputFd = fd;
  auto server = std::make_unique<LineServer>(loop, std::move(options));
  server->startOnLoop();
  return server;
}

TEST(LineServerOnLoop, LinesArriveInOrderWithOverlongMarkersThenTheEnd) {
  for (auto [nonBlocking, readAhead] :
       {std::pair{false, kDefaultReadAheadBytes}, std::pair{true, kDefaultReadAheadBytes},
        std::pair{false, std::size_t{1}}}) {
    SCOPED_TRACE(testing::Message() << nonBlocking << " " << readAhead);
    Pipe in;
    if (nonBlocking) setNonBlocking(in.read);
    RunLoop loop;
    LineServerOptions options;
    options.inputFd = in.read;
    options.maxReadAheadBytes = readAhead;
    options.lines.maxLineBytes = 8;
    LineServer server(loop, options);
    server.startOnLoop();
    Taker taker(server, loop);
    taker.takeNext();
    std::thread writer([&] {
      // Cuts inside lines and an over-long line spread over writes.
      for (std::string piece : {"a\nbb", "b\r\n\n", "0123456", "789abc\nok\n", "last"}) {
        writeAllBlocking(in.write, piece);
        std::this_thread::sleep_for(1ms);
      }
      in.closeWrite();
    });
    loop.run();
    writer.join();
    EXPECT_EQ(taker.taken,
              (std::vector<std::string>{"a", "bbb\r", "", "<overlong>", "ok", "last"}));
    EXPECT_EQ(taker.ends, 1);
    EXPECT_EQ(taker.inlineCalls, 0);
  }
}

TEST(LineServerOnLoop, AnInputTheLoopCannotWatchIsReadDirectly) {
  char path[] = "/tmp/line_server_test_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  ASSERT_TRUE(writeAllBlocking(fd, "one\ntwo\nthree"));
  ::lseek(fd, 0, SEEK_SET);
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = fd;
  LineServer server(loop, options);
  server.startOnLoop();
  Taker taker(server, loop);
  taker.takeNext();
  loop.run();
  EXPECT_EQ(taker.taken, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(taker.ends, 1);
  ::close(fd);
}

TEST(LineServerOnLoop, ReadingStopsWhileLinesWaitAndNothingIsLost) {
  Pipe in;
  RunLoop loop;
  LineServerOptions options;
  options.maxReadAheadBytes = 64 * 1024;
  auto server = loopServer(loop, in.read, options);
  const std::string request = std::string(100, 'r') + "\n";
  constexpr std::size_t kOffered = 8 << 20;
  std::string all;
  while (all.size() < kOffered) all += request;
  std::atomic<bool> stuck{false};
  std::atomic<std::size_t> accepted{0};
  std::thread writer([&] {
    std::size_t done = writeUntilStuck(in.write, all);
    accepted = done;
    stuck = true;
    writeAllBlocking(in.write, all.substr(done));
    in.closeWrite();
  });
  // The loop runs, but nobody takes a line until the writer is held up.
  while (!stuck) loop.runFor(5ms);
  // The pipe, one read buffer and the read-ahead: far less than offered.
  EXPECT_LT(accepted.load(), std::size_t{1} << 20);
  Taker taker(*server, loop);
  taker.takeNext();
  loop.run();
  writer.join();
  EXPECT_EQ(taker.taken.size(), kOffered / request.size() + (kOffered % request.size() ? 1 : 0));
  EXPECT_EQ(taker.ends, 1);
}

TEST(LineServerOnLoop, LinesWaitWhileTooManyRepliesGoUnreadAndNoneIsLost) {
  Pipe in, out;
  LateReader reader(out.read);
  RunLoop loop;
  LineServerOptions options;
  options.outputFd = out.write;
  options.maxQueuedOutputBytes = 64 * 1024;
  constexpr int kLines = 2000;
  const std::string reply(1000, 'a');
  std::string requests;
  for (int i = 0; i < kLines; ++i) requests += "q\n";
  ASSERT_TRUE(writeAllBlocking(in.write, requests));
  in.closeWrite();
  {
    auto server = loopServer(loop, in.read, options);
    Taker taker(*server, loop);
    taker.onEach = [&](const std::string&) { server->writeLine(reply); };
    taker.takeNext();
    for (int i = 0; i < 20; ++i) loop.runFor(5ms);
    // The bound and the pipe: far fewer than offered.
    EXPECT_LT(taker.taken.size(), 400u);
    reader.start();
    loop.run();
    EXPECT_EQ(taker.taken.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(taker.ends, 1);
  }
  out.closeWrite();
  reader.join();
  EXPECT_EQ(reader.received.size(), kLines * (reply.size() + 1));
}

// A taker that asks for the next line at once and a host that sends it at
// once: lines come straight from the pipe, but never so many in a row that
// work posted to the loop meanwhile waits for the host to pause.
TEST(LineServerOnLoop, AHostThatNeverPausesDoesNotHoldOffTheLoop) {
  Pipe in;
  RunLoop loop;
  auto server = loopServer(loop, in.read);
  Taker taker(*server, loop);
  constexpr int kLines = 100;
  int sent = 1;
  std::optional<std::size_t> takenWhenPostedRan;
  taker.onEach = [&](const std::string&) {
    if (sent == 1) loop.post([&] { takenWhenPostedRan = taker.taken.size(); });
    if (sent < kLines) {
      writeAllBlocking(in.write, std::to_string(sent++) + "\n");
    } else {
      in.closeWrite();
    }
  };
  ASSERT_TRUE(writeAllBlocking(in.write, "0\n"));
  taker.takeNext();
  loop.run();
  std::vector<std::string> expected;
  for (int i = 0; i < kLines; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(taker.taken, expected);
  EXPECT_EQ(taker.ends, 1);
  EXPECT_EQ(taker.inlineCalls, 0);
  ASSERT_TRUE(takenWhenPostedRan);
  EXPECT_LT(*takenWhenPostedRan, std::size_t{kLines});
}

// The host's end of the pipe may be shared with other readers (a parent, a
// shell): the mode the loop's reading needs is not left behind on it.
TEST(LineServerOnLoop, TheInputGetsItsOwnBlockingModeBackWhenTheServerGoes) {
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking);
    Pipe in;
    if (nonBlocking) setNonBlocking(in.read);
    RunLoop loop;
    {
      auto server = loopServer(loop, in.read);
      Taker taker(*server, loop);
      taker.takeNext();
      ASSERT_TRUE(writeAllBlocking(in.write, "x\n"));
      ASSERT_TRUE(pollWithRunLoop(
          loop, [&] { return !taker.taken.empty(); }, 10s, 1ms));
    }
    EXPECT_EQ((::fcntl(in.read, F_GETFL) & O_NONBLOCK) != 0, nonBlocking);
  }
}

TEST(LineServerOnLoop, TheInputIsLeftOpenWhenTheServerGoesWhileReading) {
  Pipe in;
  RunLoop loop;
  {
    auto server = loopServer(loop, in.read);
    loop.runFor(1ms);
  }
  EXPECT_NE(::fcntl(in.read, F_GETFD), -1);
  // The loop can still run what the server left behind.
  loop.runFor(1ms);
  ASSERT_TRUE(writeAllBlocking(in.write, "x\n"));
  char byte;
  EXPECT_EQ(::read(in.read, &byte, 1), 1);
}

}  // namespace
}  // namespace kestrune
