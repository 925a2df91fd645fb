#include "kestrune/support/request_lines.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// Only spaces, tabs and the ideographic space (three bytes in UTF-8).
bool isSpaces(std::string_view piece) {
  while (!piece.empty()) {
    if (piece[0] == ' ' || piece[0] == '\t') {
      piece.remove_prefix(1);
    } else if (piece.substr(0, 3) == "\xE3\x80\x80") {
      piece.remove_prefix(3);
    } else {
      return false;
    }
  }
  return true;
}

TEST(LineSplitterBlank, BlankLinesOverLongOrNotGetNothingWhereverTheReadsCut) {
  const std::string ideographic = "\xE3\x80\x80";
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    int overlong;
  };
  const std::vector<Case> cases = {
      {{"  \n", "ok\n"}, {"ok"}, 0},
      // Over-long runs of white space, one cut inside a three-byte space.
      {{std::string(40, ' ') + "\n", "ok\n"}, {"ok"}, 0},
      {{ideographic + ideographic + "\xE3\x80", "\x80\t\t\t\n", "ok\n"}, {"ok"}, 0},
      {{"\xE3", "\x80", "\x80", std::string(20, ' '), "\n", "ok\n"}, {"ok"}, 0},
      // One character that is not white space makes the whole line count.
      {{std::string(20, ' '), "x", std::string(20, ' ') + "\n", "ok\n"}, {"ok"}, 1},
      {{std::string(20, ' ') + "\xE3\x80", "\n", "ok\n"}, {"ok"}, 1},
      // Unterminated at the end: a blank one is still nothing.
      {{"ok\n", std::string(40, ' ')}, {"ok"}, 0},
      {{"ok\n", std::string(40, 'y')}, {"ok"}, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    LineOptions options;
    options.maxLineBytes = 8;
    options.isBlank = isSpaces;
    std::vector<std::string> lines;
    int overlong = 0;
    LineSplitter splitter(
        options, [&](std::string l) { lines.push_back(l); }, [&] { ++overlong; });
    for (const auto& c : cases[i].chunks) splitter.feed(c);
    splitter.finish();
    EXPECT_EQ(lines, cases[i].lines);
    EXPECT_EQ(overlong, cases[i].overlong);
  }
}

}  // namespace
}  // namespace kestrune
