// A write that gives up: on a terminal nobody reads, which makes a blocking
// write wait for ever.
#include "kestrune/support/write_within.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>

#include "support/src/pipes_for_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing_pipes::Terminal;

TEST(WriteWithin, AWriteThatWouldWaitForEverReturnsWithWhatItTook) {
  Terminal terminal;
  const std::string bytes(4096, 'x');
  std::size_t taken = 0;
  bool tookNothing = false;
  // Until the terminal takes nothing more: its own buffer holds a few
  // kilobytes, and a blocking write of more waits with part of it taken.
  for (int i = 0; i < 1000 && !tookNothing; ++i) {
    ssize_t n = writeWithin(terminal.slave, bytes.data(), bytes.size(), 5ms);
    if (n < 0) {
      EXPECT_EQ(errno, EINTR);
      tookNothing = true;
    } else {
      taken += static_cast<std::size_t>(n);
    }
  }
  EXPECT_TRUE(tookNothing);
  EXPECT_GT(taken, 0u);
  // Nothing is left behind to interrupt a later call.
  pollfd never{-1, 0, 0};
  EXPECT_EQ(::poll(&never, 1, 50), 0);
}

TEST(WriteWithin, AWriteThatDoesNotWaitIsAPlainWrite) {
  testing_pipes::Pipe pipe;
  EXPECT_EQ(writeWithin(pipe.write, "line\n", 5, 5ms), 5);
  char buffer[8];
  EXPECT_EQ(::read(pipe.read, buffer, sizeof buffer), 5);
}

}  // namespace
}  // namespace kestrune
