// Which descriptors are opened again, and that an open of our own reaches
// the very pipe or terminal the host's descriptor is on: never a terminal
// that a node such as /dev/tty stood for when the host opened it, which
// opening the node again would replace with this process's own.
#include "kestrune/support/own_open.h"

#include <functional>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "kestrune/support/loop_input.h"

namespace kestrune {
namespace {

// A pseudo-terminal in raw mode: the master, and the terminal's own side.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string path;
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave >= 0 && ::tcgetattr(slave, &mode) == 0) {
      ::cfmakeraw(&mode);
      ::tcsetattr(slave, TCSANOW, &mode);
    }
  }
  ~Terminal() {
    for (int fd : {master, slave}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
};

// Whether a byte written at `writer` can be read from `own` (non-blocking).
bool reaches(int own, int writer) {
  if (::write(writer, "x", 1) != 1) return false;
  for (int tries = 0; tries < 1000; ++tries) {
    char byte = 0;
    if (::read(own, &byte, 1) == 1) return byte == 'x';
    ::usleep(1000);
  }
  return false;
}

// Runs `body` in a child that leads a session of its own, with the terminal
// at `path` as its controlling terminal; the child's exit status, which is
// `body`'s result (or 100 and up when the session could not be made).
int inSessionOn(const std::string& path, const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setsid() < 0) ::_exit(100);
    int terminal = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(101);
    ::close(terminal);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 102;
  return WEXITSTATUS(status);
}

TEST(OwnOpen, PipesAndATerminalsOwnSideAreOpenedAgainAndReachTheSameObject) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  int own = openOwnNonBlocking(ends[0], O_RDONLY);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(reaches(own, ends[1]));
  for (int fd : {own, ends[0], ends[1]}) ::close(fd);

  Terminal terminal;
  ASSERT_GE(terminal.slave, 0);
  own = openOwnNonBlocking(terminal.slave, O_RDONLY);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(reaches(own, terminal.master));
  ::close(own);
}

TEST(OwnOpen, NothingElseIsOpenedAgain) {
  Terminal terminal;
  ASSERT_GE(terminal.master, 0);
  EXPECT_EQ(openOwnNonBlocking(terminal.master, O_RDONLY), -1) << "a master: a new terminal";
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(openOwnNonBlocking(null, O_RDONLY), -1);
  ::close(null);
  int file = ::open("/", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(openOwnNonBlocking(file, O_RDONLY), -1) << "a directory";
  ::close(file);
}

// A host opens /dev/tty in its session and hands the descriptor down. In a
// session of its own, with a terminal of its own, the program must not open
// the node again: that would reach its own terminal. Nor in the host's
// session, where it would reach the same one: the node alone cannot show
// that. The loop then reads the host's descriptor itself.
TEST(OwnOpen, ADescriptorOpenedThroughDevTtyIsNotOpenedAgainInAnySession) {
  Terminal host;
  Terminal programs;
  ASSERT_GE(host.slave, 0);
  ASSERT_GE(programs.slave, 0);
  for (bool otherSession : {true, false}) {
    SCOPED_TRACE(otherSession ? "in a session of its own" : "in the host's session");
    int status = inSessionOn(host.path, [&] {
      int handed = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (handed < 0) return 10;
      auto check = [handed] {
        int own = openOwnNonBlocking(handed, O_RDONLY);
        if (own >= 0) return 11;
        if (LoopInput(handed).way() != LoopInput::Way::pollThenRead) return 12;
        return 0;
      };
      return otherSession ? inSessionOn(programs.path, check) : check();
    });
    EXPECT_EQ(status, 0) << "10: no /dev/tty; 11: it was opened again; 12: read another way";
  }
}

}  // namespace
}  // namespace kestrune
