#include "kestrune/support/loop_input.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "kestrune/support/own_open.h"

// The loop must never wait in a read: it also serves the program's signals,
// its web client and its replies. Reading only once poll has found something
// is not enough when another process shares the input (a parent that reads
// it too): it can take the bytes between the poll and the read, and a read
// in blocking mode then waits until more comes. Switching the descriptor to
// non-blocking mode would mend that for us and break the parent, whose reads
// would fail with EAGAIN, since the mode belongs to the open file that both
// hold. So each kind of input gets a read of its own that cannot wait:
//
// - a socket: recv with MSG_DONTWAIT, which asks for that one call only;
// - a pipe, FIFO or terminal: a second open of the same object through
//   /proc/self/fd, non-blocking. It is a new open file of the same pipe or
//   terminal, so it reads the same bytes and its mode is nobody else's.
//   Readiness is still watched on the host's descriptor: a FIFO opened
//   anew after its last writer went does not report the end on the new
//   open file until another writer has come and gone (the kernel waits to
//   see a writer first), while the host's descriptor does;
// - a regular file, a directory, a block device, /dev/null: read as they
//   are. They never wait (epoll refuses them anyway), and reopening a file
//   would give it an offset of its own, out of step with a parent that
//   shares the host's;
// - a descriptor that no read can ever take anything from (not open, open
//   for writing only, a listening socket): not watched either, since a
//   watch would wait for ever; its first read fails at once;
// - anything else that can be watched (a terminal's master side, whose
//   reopening would make a new terminal; an input /proc cannot reopen): a
//   read once poll finds something, which can still wait in that case. So
//   is a terminal whose node stands for another one (/dev/tty, /dev/console),
//   since opening the node again could reach a terminal other than the
//   host's (own_open.h).
//
// A terminal's read of nothing is not always its end. In canonical mode it
// is: the end-of-file character typed at the start of a line. In raw mode
// with MIN=0 a read returns nothing at once whenever nothing has been typed,
// also in blocking mode; there only a hang-up, which poll reports on the
// host's descriptor, ends the input. A hang-up also ends it when the loop's
// own open would wait: a terminal that hung up just before it was opened
// again leaves the host's descriptor ready for ever, reading as the end,
// while the new open has nothing, and the loop must not go on watching it.
namespace kestrune {
namespace {

// An epoll set holding `fd`, or -1 where epoll refuses it (regular files,
// directories, /dev/null and the like).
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

// A read that can never take anything: not open for reading, or a socket
// that waits for connections.
bool neverReadable(int fd, int flags, const struct stat& status) {
  if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_PATH) != 0) return true;
  if (!S_ISSOCK(status.st_mode)) return false;
  int listening = 0;
  socklen_t size = sizeof listening;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

bool hungUp(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// A descriptor whose mode cannot be read is no terminal (or one that has hung
// up, whose reads are at their end either way).
bool emptyReadEnds(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return true;
  return (mode.c_lflag & ICANON) != 0 || hungUp(fd);
}

LoopInput::LoopInput(int fd) : fd_(fd) {
  int flags = ::fcntl(fd, F_GETFL);
  struct stat status {};
  if (flags < 0 || ::fstat(fd, &status) != 0 || neverReadable(fd, flags, status)) return;
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISBLK(status.st_mode)) return;
  watch_ = watchForInput(fd);
  if (watch_ < 0) return;
  terminal_ = S_ISCHR(status.st_mode) && ::isatty(fd) == 1;
  if (S_ISSOCK(status.st_mode)) {
    way_ = Way::received;
  } else if (S_ISFIFO(status.st_mode) || (terminal_ && !isTerminalMaster(fd))) {
    own_ = openOwnNonBlocking(fd, O_RDONLY);
    way_ = own_ >= 0 ? Way::ownOpen : Way::pollThenRead;
  } else {
    way_ = Way::pollThenRead;
  }
}

LoopInput::~LoopInput() {
  if (watch_ >= 0) ::close(watch_);
  if (own_ >= 0) ::close(own_);
}

int LoopInput::takeWatch() {
  int watch = watch_;
  watch_ = -1;
  return watch;
}

std::optional<ssize_t> LoopInput::readNow(char* buffer, std::size_t size) {
  ssize_t n = -1;
  switch (way_) {
    case Way::direct:
      n = ::read(fd_, buffer, size);
      break;
    case Way::received:
      n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
      break;
    case Way::ownOpen:
      n = ::read(own_, buffer, size);
      break;
    case Way::pollThenRead: {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) return std::nullopt;
      n = ::read(fd_, buffer, size);
      break;
    }
  }
  if (n > 0) return n;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
  // Nothing now: one that took nothing, or a read that would wait, which on
  // a terminal that hung up may be all the loop's own open has (see above).
  bool ended = n == 0 ? emptyReadEnds(fd_) : terminal_ && hungUp(fd_);
  return ended ? std::optional<ssize_t>(0) : std::nullopt;
}

}  // namespace kestrune
