// The outline kept in its cut form gives exactly what joining every line and
// cutting the front would give, without ever holding the whole.
#include "windowtext/outline.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windowtext/graphemes.h"
#include "windowtext/panescribe.h"

namespace kestrune::panescribe {
namespace {

struct Line {
  std::int64_t depth;
  std::string body;
};

// The outline as the whole text would be made: every line built in full.
std::string joinedAndCut(const std::vector<Line>& lines, std::int64_t maxLength) {
  std::string all;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) all += '\n';
    for (std::int64_t d = 0; d < lines[i].depth; ++d) all += "│   ";
    if (lines[i].depth > 0) all += "├─ ";
    all += lines[i].body;
  }
  return truncateFront(all, maxLength);
}

std::string kept(const std::vector<Line>& lines, std::int64_t maxLength) {
  Outline outline(maxLength);
  for (const auto& line : lines) outline.addLine(line.depth, line.body);
  return outline.text();
}

TEST(Outline, MatchesTheWholeOutlineCutFromTheFront) {
  const std::vector<std::vector<Line>> cases = {
      {},
      {{0, ""}},
      {{0, "AXWindow  [title: \"Groceries\"]"}, {1, "AXStaticText  [value: \"hello\"]"}},
      {{0, "AXWindow"}, {1, "AXGroup"}, {2, "AXGroup"}, {30, "AXStaticText  [value: \"deep\"]"}},
      // A carriage return at the end of a value and the line feed after it
      // make one character.
      {{0, "AXWindow"}, {1, "AXTextArea  [value: \"a\r"}, {1, "\"]\r"}, {0, "x"}},
      {{0, "a\r"}, {0, "b\r"}, {0, "\r"}, {0, ""}, {3, "c"}},
      // Combining marks after the branch's space, emoji, line breaks inside.
      {{2, "\xCC\x81role"}, {1, "👍🏽 [value: \"two\nlines\"]"}, {0, "e\xCC\x81"}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::int64_t max = -1; max < 140; ++max) {
      SCOPED_TRACE("case " + std::to_string(c) + ", budget " + std::to_string(max));
      EXPECT_EQ(kept(cases[c], max), joinedAndCut(cases[c], max));
    }
  }
}

TEST(Outline, RandomOutlinesMatchTooWhereverTheBudgetFalls) {
  std::mt19937 random(20261218);
  const std::vector<std::string> pieces = {"AXGroup", " ",        "\r",         "\n",  "\xCC\x81",
                                           "é",       "👍🏽", "[value: \"", "\"]", "x"};
  for (int round = 0; round < 300; ++round) {
    std::vector<Line> lines(random() % 12);
    for (auto& line : lines) {
      line.depth = random() % 9;
      for (int k = random() % 5; k > 0; --k) line.body += pieces[random() % pieces.size()];
    }
    std::int64_t max = random() % 160;
    ASSERT_EQ(kept(lines, max), joinedAndCut(lines, max)) << "round " << round;
  }
}

TEST(Outline, ADeepChainCostsItsLinesNotTheSquareOfItsDepth) {
  // 200,000 levels: written out in full the indentation alone would be
  // 80 billion characters.
  Outline outline(50000);
  for (std::int64_t depth = 0; depth < 200000; ++depth) outline.addLine(depth, "AXGroup");
  std::string text = outline.text();
  EXPECT_EQ(countGraphemes(text), 50000 + countGraphemes(kTruncationMarker));
  EXPECT_EQ(text.rfind("│   ├─ AXGroup"), text.size() - std::string("│   ├─ AXGroup").size());
}

}  // namespace
}  // namespace kestrune::panescribe
