#pragma once

// A descriptor of our own for a pipe, FIFO or terminal that the host hands
// over. Its mode (non-blocking) belongs to the open file, which the parent
// shares, so the program opens the same object again instead of changing it.

namespace kestrune {

// A second, non-blocking open of what `fd` refers to, for `access`
// (O_RDONLY or O_WRONLY), through /proc/self/fd; -1 when it cannot be had
// or cannot be shown to reach the very pipe or terminal that `fd` is on. A
// pipe or FIFO is reached through its own node. So is a terminal, but only
// when `fd` was opened through the terminal's own node: one opened through a
// node that stands for whichever terminal its opener has (/dev/tty,
// /dev/console, /dev/tty0, a master's /dev/ptmx) is never opened again, since
// the same node would give this process its own. Anything else: -1. The
// caller closes it.
int openOwnNonBlocking(int fd, int access);

// True for a terminal's master side, whose opening again would make a new
// terminal rather than reach this one.
bool isTerminalMaster(int fd);

}  // namespace kestrune
