#include "kestrune/support/own_open.h"

#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

bool sameFile(int fd, int other) {
  struct stat one {};
  struct stat two {};
  return ::fstat(fd, &one) == 0 && ::fstat(other, &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino && one.st_rdev == two.st_rdev;
}

}  // namespace

int openOwnNonBlocking(int fd, int access) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0 && !sameFile(fd, own)) {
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
