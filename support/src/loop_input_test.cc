// How the loop reads each kind of input: which descriptors it watches, and
// that a read never waits, also once another reader of the same input has
// taken what the watch reported, and never changes the input's mode.
#include "kestrune/support/loop_input.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace kestrune {
namespace {

using Way = LoopInput::Way;

// The descriptor under test, with what it needs kept open beside it: the
// other end of a pipe, socket or terminal, where a test writes.
struct Input {
  int fd = -1;
  int other = -1;
  std::vector<int> more;
  bool closed = false;  // fd names no open file
  ~Input() {
    if (fd >= 0 && !closed) ::close(fd);
    if (other >= 0) ::close(other);
    for (int d : more) ::close(d);
  }
};

std::string scratchPath(const char* name) {
  return std::string(::testing::TempDir()) + "loop_input_" + std::to_string(::getpid()) + "_" +
         name;
}

void openPipe(Input& input, bool readEnd) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  input.fd = ends[readEnd ? 0 : 1];
  input.other = ends[readEnd ? 1 : 0];
}

void openSocketPair(Input& input) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  input.fd = ends[0];
  input.other = ends[1];
}

// The terminal's side (slave) in raw mode, the master as `other`; or the
// master itself.
void openTerminal(Input& input, bool master) {
  int primary = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(primary, 0);
  ASSERT_EQ(::grantpt(primary), 0);
  ASSERT_EQ(::unlockpt(primary), 0);
  int secondary = ::open(::ptsname(primary), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(secondary, 0);
  termios mode{};
  ASSERT_EQ(::tcgetattr(secondary, &mode), 0);
  ::cfmakeraw(&mode);
  ASSERT_EQ(::tcsetattr(secondary, TCSANOW, &mode), 0);
  input.fd = master ? primary : secondary;
  input.other = master ? secondary : primary;
}

bool readable(int fd, int timeoutMs) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, timeoutMs) > 0;
}

TEST(LoopInput, EachKindOfInputIsWatchedAndReadItsOwnWay) {
  struct Case {
    const char* name;
    std::function<void(Input&)> open;
    Way way;
    bool watched;
  };
  const std::string file = scratchPath("file");
  const std::string fifo = scratchPath("fifo");
  const std::string listening = scratchPath("sock");
  const Case cases[] = {
      {"a pipe's read end", [](Input& i) { openPipe(i, true); }, Way::ownOpen, true},
      {"a FIFO",
       [&](Input& i) {
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         i.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ::fcntl(i.fd, F_SETFL, O_RDONLY);
         i.other = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
         ::unlink(fifo.c_str());
       },
       Way::ownOpen, true},
      {"a socket", openSocketPair, Way::received, true},
      {"a terminal", [](Input& i) { openTerminal(i, false); }, Way::ownOpen, true},
      {"a terminal's master side", [](Input& i) { openTerminal(i, true); }, Way::pollThenRead,
       true},
      {"an event counter", [](Input& i) { i.fd = ::eventfd(0, EFD_CLOEXEC); }, Way::pollThenRead,
       true},
      {"a regular file",
       [&](Input& i) {
         i.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         ::unlink(file.c_str());
       },
       Way::direct, false},
      {"a directory", [](Input& i) { i.fd = ::open("/", O_RDONLY | O_CLOEXEC); }, Way::direct,
       false},
      {"/dev/null", [](Input& i) { i.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }, Way::direct,
       false},
      {"a pipe's write end", [](Input& i) { openPipe(i, false); }, Way::direct, false},
      {"a file open for writing only",
       [&](Input& i) {
         i.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         ::unlink(file.c_str());
       },
       Way::direct, false},
      {"a path descriptor", [](Input& i) { i.fd = ::open("/", O_PATH | O_CLOEXEC); }, Way::direct,
       false},
      {"a listening socket",
       [&](Input& i) {
         i.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ::snprintf(address.sun_path, sizeof address.sun_path, "%s", listening.c_str());
         ASSERT_EQ(::bind(i.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ASSERT_EQ(::listen(i.fd, 1), 0);
         ::unlink(listening.c_str());
       },
       Way::direct, false},
      {"a closed descriptor",
       [](Input& i) {
         i.fd = ::dup(0);
         ::close(i.fd);
         i.closed = true;
       },
       Way::direct, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    c.open(input);
    int flags = ::fcntl(input.fd, F_GETFL);
    LoopInput loopInput(input.fd);
    EXPECT_EQ(loopInput.way(), c.way);
    int watch = loopInput.takeWatch();
    EXPECT_EQ(watch >= 0, c.watched);
    EXPECT_EQ(loopInput.takeWatch(), -1) << "the watch is handed over once";
    if (watch >= 0) ::close(watch);
    EXPECT_EQ(::fcntl(input.fd, F_GETFL), flags) << "the mode is the host's";
    if (c.way == Way::direct) {
      // What cannot be watched answers a read at once: the end, or an error.
      std::array<char, 16> buffer{};
      auto n = loopInput.readNow(buffer.data(), buffer.size());
      ASSERT_TRUE(n.has_value());
      EXPECT_LE(*n, 0);
    }
  }
}

// The race a parent that reads the same input can win: the watch reports
// bytes, the parent takes them, then the loop reads. The read finds nothing
// and returns instead of waiting; bytes that come later and the end are read
// as ever, and the host's blocking mode stays.
TEST(LoopInput, BytesAnotherReaderTookLeaveNothingToReadAndNoWait) {
  struct Case {
    const char* name;
    std::function<void(Input&)> open;
  };
  const Case cases[] = {
      {"a pipe", [](Input& i) { openPipe(i, true); }},
      {"a socket", openSocketPair},
      {"a terminal", [](Input& i) { openTerminal(i, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    c.open(input);
    LoopInput loopInput(input.fd);
    int watch = loopInput.takeWatch();
    ASSERT_GE(watch, 0);
    input.more.push_back(watch);
    std::array<char, 16> buffer{};
    EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::nullopt) << "nothing yet";

    ASSERT_EQ(::write(input.other, "x", 1), 1);
    ASSERT_TRUE(readable(watch, 10000));
    char byte;
    ASSERT_EQ(::read(input.fd, &byte, 1), 1) << "the parent takes it";
    EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::nullopt);

    ASSERT_EQ(::write(input.other, "yz", 2), 2);
    ASSERT_TRUE(readable(input.fd, 10000));
    std::string got;
    while (got.size() < 2) {
      auto n = loopInput.readNow(buffer.data(), buffer.size());
      if (!n) {
        ASSERT_TRUE(readable(input.fd, 10000));
        continue;
      }
      ASSERT_GT(*n, 0);
      got.append(buffer.data(), static_cast<std::size_t>(*n));
    }
    EXPECT_EQ(got, "yz");
    EXPECT_EQ(::fcntl(input.fd, F_GETFL) & O_NONBLOCK, 0);

    // The end: the writer goes (a terminal's reads then fail, as they do
    // once its master side has gone).
    ::close(input.other);
    input.other = -1;
    ASSERT_TRUE(readable(watch, 10000));
    auto n = loopInput.readNow(buffer.data(), buffer.size());
    ASSERT_TRUE(n.has_value());
    EXPECT_LE(*n, 0);
  }
}

// A FIFO whose last writer went before the loop looked at it: the end is
// still seen, through the host's descriptor.
TEST(LoopInput, AFifoWhoseWriterHasGoneEnds) {
  const std::string path = scratchPath("gone");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Input input;
  input.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(input.fd, 0);
  ::fcntl(input.fd, F_SETFL, O_RDONLY);
  int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ::unlink(path.c_str());
  ASSERT_EQ(::write(writer, "last", 4), 4);
  ::close(writer);
  LoopInput loopInput(input.fd);
  int watch = loopInput.takeWatch();
  ASSERT_GE(watch, 0);
  input.more.push_back(watch);
  std::array<char, 16> buffer{};
  EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::optional<ssize_t>(4));
  ASSERT_TRUE(readable(watch, 10000));
  EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::optional<ssize_t>(0));
}

// A terminal's read that takes nothing: in raw mode with MIN=0 a read
// returns at once with nothing whenever nothing has been typed, which is not
// the end, while in canonical mode the end-of-file character typed at the
// start of a line is. Either way the hang-up is the end.
TEST(LoopInput, ATerminalEndsAtItsEndOfFileCharacterOrItsHangUpNotWhenARawReadFindsNothing) {
  struct Case {
    const char* name;
    std::function<void(termios&)> mode;
    const char* typedEnd;  // typed to end the input, or null for the hang-up alone
  };
  const Case cases[] = {
      {"raw, MIN=0",
       [](termios& mode) {
         mode.c_cc[VMIN] = 0;
         mode.c_cc[VTIME] = 0;
       },
       nullptr},
      {"raw, MIN=1", [](termios&) {}, nullptr},
      {"canonical",
       [](termios& mode) {
         mode.c_lflag |= ICANON;
         mode.c_cc[VEOF] = 4;
       },
       "\x04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input;
    openTerminal(input, false);
    termios mode{};
    ASSERT_EQ(::tcgetattr(input.fd, &mode), 0);
    c.mode(mode);
    ASSERT_EQ(::tcsetattr(input.fd, TCSANOW, &mode), 0);
    LoopInput loopInput(input.fd);
    int watch = loopInput.takeWatch();
    ASSERT_GE(watch, 0);
    input.more.push_back(watch);
    std::array<char, 16> buffer{};
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::nullopt) << "nothing yet";
      ASSERT_EQ(::write(input.other, "a\n", 2), 2);
      ASSERT_TRUE(readable(watch, 10000));
      EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::optional<ssize_t>(2));
    }
    EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::nullopt);
    if (c.typedEnd != nullptr) {
      ASSERT_EQ(::write(input.other, c.typedEnd, 1), 1);
    } else {
      ::close(input.other);
      input.other = -1;
    }
    ASSERT_TRUE(readable(watch, 10000));
    EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::optional<ssize_t>(0));
  }
}

// A terminal that hung up before the loop looked at it: its host's
// descriptor stays ready and reads as the end, while the terminal itself
// could still be opened again and read as having nothing. The loop reads the
// end, instead of watching a descriptor that is ready for ever.
TEST(LoopInput, ATerminalThatHungUpBeforeEnds) {
  Input input;
  openTerminal(input, false);
  if (::ioctl(input.fd, TIOCVHANGUP, 0) != 0) {
    GTEST_SKIP() << "a hang-up needs the right to make one: " << std::strerror(errno);
  }
  LoopInput loopInput(input.fd);
  int watch = loopInput.takeWatch();
  ASSERT_GE(watch, 0);
  input.more.push_back(watch);
  ASSERT_TRUE(readable(watch, 10000));
  std::array<char, 16> buffer{};
  EXPECT_EQ(loopInput.readNow(buffer.data(), buffer.size()), std::optional<ssize_t>(0));
}

}  // namespace
}  // namespace kestrune
