#include "kestrune/support/json_line.h"

#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrune {
namespace {

std::string drain(int fd) {
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
  return all;
}

TEST(WriteJsonLine, OneCompactLineOrNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(writeJsonLine(Json{{"id", 1}, {"text", "a b"}}, fds[1]));
  EXPECT_FALSE(writeJsonLine(Json{{"x", std::nan("")}}, fds[1]));
  EXPECT_TRUE(writeLine("OK", fds[1]));
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "{\"id\":1,\"text\":\"a b\"}\nOK\n");
  ::close(fds[0]);
}

TEST(WriteJsonLine, LinesFromManyThreadsNeverInterleave) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string result;
  std::thread reader([&] { result = drain(fds[0]); });
  const std::string big(100000, 'x');  // larger than a pipe buffer
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) writeJsonLine(Json{{"t", t}, {"i", i}, {"pad", big}}, fds[1]);
    });
  }
  for (auto& w : writers) w.join();
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  std::istringstream lines(result);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    auto parsed = parseJsonObject(line);
    ASSERT_TRUE(parsed.value) << line.substr(0, 80);
    EXPECT_EQ((*parsed.value)["pad"], big);
  }
  EXPECT_EQ(count, 160);
}

}  // namespace
}  // namespace kestrune
