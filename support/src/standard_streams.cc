#include "kestrune/support/standard_streams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune {

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one that is closed (those below it are
    // open by now), so the new descriptor lands on it.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace kestrune
