// An input descriptor as a run loop reads it: when to read, and a read that
// never waits, both without changing the descriptor's mode, which belongs to
// every holder of the same open file (a parent, a shell). The part of the
// line server's loop reading (line_server.h) that depends on what the
// descriptor is.
#pragma once

#include <cstddef>
#include <optional>

#include <sys/types.h>

namespace kestrune {

// Whether a read of `fd` that took nothing has come to the end of the input:
// always, but on a terminal only in canonical mode (its end-of-file
// character) or once it has hung up. A raw terminal with MIN=0 reads nothing
// whenever nothing has been typed, also in blocking mode; a reader that is
// told no waits for input (poll) before it reads again.
bool emptyReadEnds(int fd);

class LoopInput {
 public:
  // How readNow reads.
  enum class Way {
    direct,        // not watched: a plain read, which never waits for these
    received,      // a socket: recv without waiting
    ownOpen,       // a pipe, FIFO or terminal: a non-blocking open of its own
    pollThenRead,  // anything else: a read once poll has found something
  };

  // Looks at `fd`, which it never changes nor closes, and decides how to
  // watch and read it.
  explicit LoopInput(int fd);
  ~LoopInput();
  LoopInput(const LoopInput&) = delete;
  LoopInput& operator=(const LoopInput&) = delete;

  // A descriptor for the caller to own and close (an epoll set holding the
  // input) that is readable whenever the input is; -1 where the input is not
  // watched, and after the first call. Not watched: a regular file, a
  // directory or /dev/null, whose reads never wait, and a descriptor no read
  // can ever take anything from (not open, open for writing only, a
  // listening socket), whose read fails at once: the input then ends as at a
  // read error instead of waiting for ever.
  int takeWatch();

  // What the input holds right now, without waiting: nothing when a read
  // would have to wait, also when another reader of the same input took the
  // bytes after the watch reported them, and when a terminal that does not
  // wait (raw, MIN=0) has nothing; else as read(2), 0 at the end (for a
  // terminal: its end-of-file character in canonical mode, or a hang-up)
  // and -1 on an error.
  std::optional<ssize_t> readNow(char* buffer, std::size_t size);

  Way way() const { return way_; }

 private:
  int fd_;
  Way way_ = Way::direct;
  int watch_ = -1;
  int own_ = -1;  // Way::ownOpen's descriptor
  bool terminal_ = false;
};

}  // namespace kestrune
