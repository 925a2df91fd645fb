// Descriptors for the tests of the line server and its output queue: a pipe
// (or socket pair), a terminal, and a reader that starts when the test says
// so.
#pragma once

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace kestrune::testing_pipes {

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

// A pseudo-terminal in its own (cooked) mode, as a terminal hands it over:
// the program writes to the slave, the host reads the master, where each
// "\n" reads as "\r\n".
struct Terminal {
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64] = "";
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    EXPECT_EQ(::ptsname_r(master, name, sizeof name), 0);
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
  }
  ~Terminal() {
    closeMaster();
    if (slave >= 0) ::close(slave);
  }
  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  int master = -1;
  int slave = -1;
};

inline void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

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

}  // namespace kestrune::testing_pipes
