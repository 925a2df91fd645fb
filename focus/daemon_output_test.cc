// Lines queued from many threads at once reach the pipe whole and, per
// thread, in order.
#include "daemon_output.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrune::glintscope {
namespace {

TEST(OutputQueue, LinesFromManyThreadsStayWholeAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  constexpr int kThreads = 8, kLines = 400;
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  {
    OutputQueue queue(fds[1]);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&queue, t] {
        // Long lines, so that writes are large enough to be split if they
        // were not written whole.
        std::string pad(3000 + t * 100, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) queue.post(std::to_string(t) + ":" + std::to_string(i) + ":" + pad);
      });
    }
    for (auto& w : writers) w.join();
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  std::map<int, int> next;
  std::size_t start = 0, lines = 0;
  while (start < received.size()) {
    std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = received.substr(start, end - start);
    int t = std::stoi(line);
    int i = std::stoi(line.substr(line.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    std::string pad = line.substr(line.rfind(':') + 1);
    EXPECT_EQ(pad, std::string(3000 + t * 100, static_cast<char>('a' + t)));
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace kestrune::glintscope
