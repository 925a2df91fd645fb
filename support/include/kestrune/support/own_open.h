#pragma once

// A descriptor of our own for a pipe, FIFO or terminal that the host hands
// over. Its mode (non-blocking) belongs to the open file, which the parent
// shares, so the program opens the same object again instead of changing it.

namespace kestrune {

// A second, non-blocking open of what `fd` refers to, for `access`
// (O_RDONLY or O_WRONLY), through /proc/self/fd; -1 when it cannot be had
// or is not the same file. The caller closes it.
int openOwnNonBlocking(int fd, int access);

// True for a terminal's master side, whose opening again would make a new
// terminal rather than reach this one.
bool isTerminalMaster(int fd);

}  // namespace kestrune
