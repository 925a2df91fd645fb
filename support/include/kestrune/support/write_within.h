#pragma once

// A write that gives up after a while. A terminal in its blocking mode (the
// host's, not ours to change) may make a write wait however little it asks,
// whatever poll said a moment before; this write returns once the time is
// up with what the descriptor took by then, as a non-blocking write would.

#include <chrono>
#include <cstddef>

#include <sys/types.h>

namespace kestrune {

// As write(2), but a write that still waits after `bound` returns: the
// count taken by then, or -1 with EINTR when it took nothing. Another
// signal that interrupts it ends it the same way (it is not restarted). On
// a system that grants no timer it is a plain write, which may wait.
ssize_t writeWithin(int fd, const void* bytes, std::size_t size, std::chrono::milliseconds bound);

}  // namespace kestrune
