#include "kestrune/support/request_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>

namespace kestrune {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks, LineOptions options,
                               int* overlong = nullptr) {
  std::vector<std::string> lines;
  LineSplitter splitter(
      options, [&](std::string line) { lines.push_back(std::move(line)); },
      [&] {
        if (overlong) ++*overlong;
      });
  for (const auto& c : chunks) splitter.feed(c);
  splitter.finish();
  return lines;
}

TEST(LineSplitter, SplitsAtLineFeedsAcrossChunks) {
  LineOptions options;
  EXPECT_EQ(split({"a\nb", "c\n\n", "d"}, options), (std::vector<std::string>{"a", "bc", "", "d"}));
  options.takeUnterminatedLastLine = false;
  EXPECT_EQ(split({"a\nb", "c\n\n", "d"}, options), (std::vector<std::string>{"a", "bc", ""}));
  EXPECT_EQ(split({"x\r\n"}, options), (std::vector<std::string>{"x\r"}));
}

TEST(LineSplitter, DropsOverlongLinesAndKeepsGoing) {
  LineOptions options;
  options.maxLineBytes = 4;
  int overlong = 0;
  auto lines = split({"ok\n", "toolong", "stillpart\nfine\n", "xxxxxxxx"}, options, &overlong);
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "fine"}));
  EXPECT_EQ(overlong, 2);
}

TEST(ReadRequestLines, ReadsARegularFileAndEndsOnce) {
  char path[] = "/tmp/kestrune-lines-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data = "one\ntwo\nthree";
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::lseek(fd, 0, SEEK_SET);
  RunLoop loop;
  std::vector<std::string> lines;
  int ends = 0;
  readRequestLines(loop, LineOptions{},
                   {[&](std::string l) { lines.push_back(l); },
                    [&] {
                      ++ends;
                      loop.stop();
                    },
                    nullptr},
                   fd);
  loop.run();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(ends, 1);
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace kestrune
