// The line server: lines in, handed to the run loop in order and never far
// ahead of it, whatever the descriptor's mode; replies out through its queue.
#include "kestrune/support/line_server.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "support/src/pipes_for_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace testing_pipes;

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

// A system at its thread limit refuses the reader at first: the server
// neither throws nor ends the program, and once a thread is given every line
// arrives in order.
TEST(LineServer, AReaderTheSystemRefusesAtFirstStartsLater) {
  Pipe in;
  ASSERT_TRUE(writeAllBlocking(in.write, "one\ntwo\nthree\n"));
  in.closeWrite();
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = in.read;
  auto refusals = std::make_shared<std::atomic<int>>(3);
  options.startThread = [refusals](std::function<void()> body) {
    if (refusals->fetch_sub(1) > 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  std::vector<std::string> lines;
  ASSERT_NO_THROW(lines = serve(loop, options));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_LT(refusals->load(), 0);
}

// One that never gives it a thread is not asked for ever while the input
// waits unread: the loop reads the input itself, every line arrives in
// order, and the end is seen, once, however the program ends.
TEST(LineServer, AReaderTheSystemNeverGivesAThreadIsReplacedByTheLoop) {
  for (bool endAtOnce : {false, true}) {
    SCOPED_TRACE(endAtOnce ? "ending at once" : "ending after the lines");
    Pipe in;
    RunLoop loop;
    LineServerOptions options;
    options.inputFd = in.read;
    options.endAtOnce = endAtOnce;
    options.lines.maxLineBytes = 100;
    ASSERT_TRUE(writeAllBlocking(in.write, "one\ntwo\n" + std::string(101, 'x') + "\nthree"));
    in.closeWrite();
    auto asked = std::make_shared<std::atomic<int>>(0);
    options.startThread = [asked](const std::function<void()>&) -> std::thread {
      ++*asked;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    std::vector<std::string> lines;
    int overlongLines = 0;
    int ends = 0;
    {
      LineServer server(loop, options);
      server.start({[&](std::string line) { lines.push_back(line); }, [&] { ++overlongLines; },
                    [&] {
                      ++ends;
                      loop.stop();
                    }});
      Timer deadline(loop);
      deadline.once(30s, [&] { loop.stop(); });
      loop.run();
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(overlongLines, 1);
    EXPECT_EQ(asked->load(), 1 + LineServer::kReaderRetries);
  }
}

TEST(LineServer, ReadsARegularFileAndEndsOnce) {
  char path[] = "/tmp/kestrune-lines-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data = "one\ntwo\nthree";
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::lseek(fd, 0, SEEK_SET);
  RunLoop loop;
  LineServerOptions options;
  options.inputFd = fd;
  options.lines = LineOptions{};
  std::vector<std::string> lines;
  int ends = 0;
  LineServer server(loop, options);
  server.start({[&](std::string l) { lines.push_back(l); }, nullptr,
                [&] {
                  ++ends;
                  loop.stop();
                }});
  loop.run();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(ends, 1);
  ::close(fd);
  ::unlink(path);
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

// A terminal's read that takes nothing is its end only in canonical mode
// (the end-of-file character) or at its hang-up: in raw mode with MIN=0 it
// returns nothing at once whenever nothing has been typed, also in blocking
// mode. Each line is typed only once the one before was handled, so the
// reader finds the terminal empty again and again; whether it reads on a
// thread of its own or, when the system gives none, on the loop.
TEST(LineServer, ATerminalEndsAtItsEndOfFileCharacterOrItsHangUpNotWhenARawReadFindsNothing) {
  struct Case {
    const char* name;
    bool raw;
    cc_t min;
    const char* typedEnd;  // typed to end the input, or null for the hang-up
  };
  const Case cases[] = {
      {"raw, MIN=0", true, 0, nullptr},
      {"raw, MIN=1", true, 1, nullptr},
      {"canonical, end-of-file character", false, 1, "\x04"},
      {"canonical, hang-up", false, 1, nullptr},
  };
  for (const auto& c : cases) {
    for (bool threadRefused : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (threadRefused ? ", read by the loop" : ", by a thread"));
      Terminal terminal;
      termios mode{};
      ASSERT_EQ(::tcgetattr(terminal.slave, &mode), 0);
      if (c.raw) ::cfmakeraw(&mode);
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      mode.c_cc[VMIN] = c.min;
      mode.c_cc[VTIME] = 0;
      mode.c_cc[VEOF] = 4;
      ASSERT_EQ(::tcsetattr(terminal.slave, TCSANOW, &mode), 0);
      RunLoop loop;
      LineServerOptions options;
      options.inputFd = terminal.slave;
      if (threadRefused) {
        options.startThread = [](const std::function<void()>&) -> std::thread {
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
      }
      Timer deadline(loop);
      deadline.once(30s, [&] { loop.stop(); });
      ASSERT_TRUE(writeAllBlocking(terminal.master, "one\n"));
      auto lines = serve(loop, options, [&](const std::string& line) {
        if (line == "one") writeAllBlocking(terminal.master, "two\n");
        if (line != "two") return;
        if (c.typedEnd != nullptr) {
          writeAllBlocking(terminal.master, c.typedEnd);
        } else {
          terminal.closeMaster();
        }
      });
      EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    }
  }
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
