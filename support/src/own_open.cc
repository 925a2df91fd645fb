#include "kestrune/support/own_open.h"

#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// A path under /proc/self/fd opens the node that the descriptor was opened
// through, not the open file itself. For a pipe, a FIFO or a terminal's own
// node (/dev/pts/3, /dev/ttyS0) that is the same object again. But some
// terminal nodes stand for another terminal, chosen when they are opened:
// /dev/tty for the opener's controlling terminal, /dev/console and /dev/tty0
// for the console of the moment, /dev/ptmx for a new one. A descriptor that
// a host opened through /dev/tty in its own session, handed to a program in
// another session, would reopen as the program's terminal, not the host's,
// and stat cannot tell: both are the /dev/tty node. The terminal layer can:
// TIOCGDEV names the terminal an open file is on, and only where that is
// the device of the node itself did the node name the terminal.
namespace kestrune {
namespace {

bool sameNode(const struct stat& one, const struct stat& two) {
  return one.st_dev == two.st_dev && one.st_ino == two.st_ino && one.st_rdev == two.st_rdev &&
         (one.st_mode & S_IFMT) == (two.st_mode & S_IFMT);
}

// The device number of the terminal that `fd` is on, which for one opened
// through /dev/tty is that of the terminal it stood for.
std::optional<dev_t> terminalDevice(int fd) {
  unsigned int device = 0;
  if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGDEV, &device) != 0) return std::nullopt;
  return static_cast<dev_t>(device);
}

// Whether `fd` is a terminal opened through its own node.
bool namesItsTerminal(int fd, const struct stat& node) {
  return S_ISCHR(node.st_mode) && terminalDevice(fd) == node.st_rdev;
}

}  // namespace

int openOwnNonBlocking(int fd, int access) {
  struct stat host {};
  if (::fstat(fd, &host) != 0) return -1;
  bool terminal = namesItsTerminal(fd, host);
  if (!S_ISFIFO(host.st_mode) && !terminal) return -1;
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat mine {};
  bool same = ::fstat(own, &mine) == 0 && sameNode(host, mine) &&
              (!terminal || terminalDevice(own) == terminalDevice(fd));
  if (!same) {
    ::close(own);
    return -1;
  }
  return own;
}

bool isTerminalMaster(int fd) {
  unsigned int number = 0;
  return ::ioctl(fd, TIOCGPTN, &number) == 0;
}

}  // namespace kestrune
