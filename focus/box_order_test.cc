#include "focus/box_order.h"

#include <random>

#include <gtest/gtest.h>

namespace kestrune::glintscope {
namespace {

InputMapBox box(std::string id, double x, double y, double w, double h,
                std::string role = "AXTextField") {
  InputMapBox b;
  b.id = std::move(id);
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  b.role = std::move(role);
  return b;
}

std::vector<std::string> ids(const std::vector<InputMapBox>& boxes) {
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.id);
  return out;
}

TEST(BoxOrder, ReadingOrderComparison) {
  EXPECT_TRUE(readingOrderLess(box("a", 50, 100, 10, 10), box("b", 10, 109, 10, 10)));
  EXPECT_FALSE(readingOrderLess(box("a", 50, 100, 10, 10), box("b", 10, 106, 10, 10)));
  EXPECT_TRUE(readingOrderLess(box("b", 10, 106, 10, 10), box("a", 50, 100, 10, 10)));
  EXPECT_FALSE(readingOrderLess(box("a", 50, 100, 10, 10), box("b", 50, 108, 10, 10)));
}

TEST(BoxOrder, IdenticalRectanglesKeepTheBetterRole) {
  auto out = finalizeBoxes(
      {box("combo", 0, 0, 100, 20, "AXComboBox"), box("field", 0, 0, 100, 20, "AXTextField")});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"field"}));
  out = finalizeBoxes({box("first", 0, 0, 100, 20), box("second", 0, 0, 100, 20)});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"first"}));
}

TEST(BoxOrder, SmallBoxInsideLargeOneBothSurvive) {
  auto out = finalizeBoxes({box("area", 0, 0, 600, 400, "AXTextArea"),
                            box("search", 100, 100, 200, 20, "AXSearchField")});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"area", "search"}));
}

TEST(BoxOrder, MostlyCoveredBoxIsDropped) {
  // 80 % of the later box lies in the kept one: dropped. 70 %: kept.
  auto out = finalizeBoxes({box("kept", 0, 0, 100, 100), box("over", 20, 0, 100, 100)});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"kept"}));
  out = finalizeBoxes({box("kept", 0, 0, 100, 100), box("over", 30, 0, 100, 100)});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"kept", "over"}));
}

TEST(BoxOrder, ReadingOrderOfRows) {
  auto out = finalizeBoxes({box("r2a", 300, 200, 50, 20), box("r1b", 300, 104, 50, 20),
                            box("r1a", 10, 100, 50, 20), box("r2b", 10, 207, 50, 20)});
  EXPECT_EQ(ids(out), (std::vector<std::string>{"r1a", "r1b", "r2b", "r2a"}));
}

// Chains whose neighbours lie a few points apart make the comparison
// intransitive; the sort must still give each box exactly once.
TEST(BoxOrder, ChainsOfNearRowsStayAPermutation) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<InputMapBox> boxes;
    int n = 2 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      double y = 100 + (rng() % 40) * 3.0;  // steps of 3 points
      double x = (rng() % 50) * 40.0;
      boxes.push_back(box(std::to_string(i), x, y, 30, 10));
    }
    std::vector<InputMapBox> sorted = boxes;
    stableSortWith(sorted, readingOrderLess);
    ASSERT_EQ(sorted.size(), boxes.size());
    std::vector<std::string> a = ids(sorted), b = ids(boxes);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
}

TEST(BoxOrder, StableSortKeepsEqualKeysInOrder) {
  std::vector<std::pair<int, int>> items;
  for (int i = 0; i < 100; ++i) items.push_back({i % 7, i});
  stableSortWith(items, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < items.size(); ++i) {
    ASSERT_LE(items[i - 1].first, items[i].first);
    if (items[i - 1].first == items[i].first) {
      ASSERT_LT(items[i - 1].second, items[i].second);
    }
  }
}

TEST(BoxOrder, ThreeBoxChainFollowsTheMergeSort) {
  // a(y 100) ~ b(y 106) ~ c(y 112) but a before c by y; x values invert.
  auto out = finalizeBoxes(
      {box("c", 10, 112, 20, 10), box("b", 40, 106, 20, 10), box("a", 80, 100, 20, 10)});
  // The merge puts a before c (they differ by 12 points), and b stays after
  // c (within 8 points, larger x).
  EXPECT_EQ(ids(out), (std::vector<std::string>{"a", "c", "b"}));
}

}  // namespace
}  // namespace kestrune::glintscope
