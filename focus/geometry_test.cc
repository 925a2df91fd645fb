#include "focus/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune::glintscope {
namespace {

using R = ScreenRect;

struct IntersectionCase {
  R a, b;
  std::optional<R> expected;
};

TEST(Geometry, IntersectionTable) {
  const double nan = std::nan("");
  const IntersectionCase cases[] = {
      {{0, 0, 100, 100}, {50, 50, 100, 100}, R{50, 50, 50, 50}},
      {{0, 0, 100, 100}, {200, 0, 10, 10}, std::nullopt},
      {{0, 0, 100, 100}, {100, 0, 10, 10}, std::nullopt},  // touching edge
      {{0, 0, 100, 100}, {10, 10, 5, 5}, R{10, 10, 5, 5}},
      {{100, 100, -50, -50}, {0, 0, 60, 60}, R{50, 50, 10, 10}},  // negative extents
      {{nan, 0, 10, 10}, {0, 0, 100, 100}, std::nullopt},
      {{0, 0, 10, nan}, {0, 0, 100, 100}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intersection(c.a, c.b), c.expected)
        << c.a.x << "," << c.a.y << "," << c.a.width << "," << c.a.height;
  }
}

struct SubtractCase {
  const char* name;
  R piece, occluder;
  std::vector<R> expected;
};

TEST(Geometry, SubtractOccluderTable) {
  const SubtractCase cases[] = {
      {"disjoint", {0, 0, 100, 100}, {200, 200, 10, 10}, {{0, 0, 100, 100}}},
      {"covered", {10, 10, 50, 50}, {0, 0, 100, 100}, {}},
      {"centre hole",
       {0, 0, 100, 100},
       {40, 30, 20, 10},
       {{0, 0, 100, 30}, {0, 40, 100, 60}, {0, 30, 40, 10}, {60, 30, 40, 10}}},
      {"top band", {0, 0, 100, 100}, {-10, -10, 200, 40}, {{0, 30, 100, 70}}},
      {"right half", {0, 0, 100, 100}, {50, -5, 100, 200}, {{0, 0, 50, 100}}},
      {"corner", {0, 0, 100, 100}, {80, 80, 50, 50}, {{0, 0, 100, 80}, {0, 80, 80, 20}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subtractOccluder(c.piece, c.occluder), c.expected) << c.name;
  }
}

struct PiecesCase {
  const char* name;
  R bounds;
  std::vector<R> occluders;
  std::vector<R> expected;
};

TEST(Geometry, VisiblePiecesTable) {
  const R display{0, 0, 1000, 800};
  const PiecesCase cases[] = {
      {"whole", {100, 100, 300, 200}, {}, {{100, 100, 300, 200}}},
      {"clipped to display", {900, 700, 300, 300}, {}, {{900, 700, 100, 100}}},
      {"off display", {1200, 0, 100, 100}, {}, {}},
      {"fully covered", {100, 100, 300, 200}, {{0, 0, 500, 500}}, {}},
      {"strip of 8 dropped", {100, 100, 300, 200}, {{100, 100, 292, 200}}, {}},
      {"strip of 9 kept", {100, 100, 300, 200}, {{100, 100, 291, 200}}, {{391, 100, 9, 200}}},
      {"two occluders",
       {0, 0, 400, 400},
       {{0, 0, 400, 200}, {0, 200, 200, 200}},
       {{200, 200, 200, 200}}},
      {"on-display piece too thin", {0, 795, 100, 100}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visiblePieces(c.bounds, display, c.occluders), c.expected) << c.name;
  }
}

struct VisibleCase {
  const char* name;
  R frame, piece;
  std::optional<R> expected;
};

TEST(Geometry, VisibleBoxRectTable) {
  const R display{0, 0, 1000, 800};
  const double inf = std::numeric_limits<double>::infinity();
  const VisibleCase cases[] = {
      {"inside", {10, 10, 200, 20}, display, R{10, 10, 200, 20}},
      {"30 % in piece", {0, 0, 100, 20}, {70, 0, 500, 500}, std::nullopt},
      {"40 % in piece", {0, 0, 100, 20}, {60, 0, 500, 500}, R{60, 0, 40, 20}},
      {"7.5 high", {10, 10, 200, 7.5}, display, std::nullopt},
      {"8 high", {10, 10, 200, 8}, display, R{10, 10, 200, 8}},
      {"mostly off display", {900, 10, 400, 20}, display, std::nullopt},
      {"half off display", {800, 10, 400, 20}, display, R{800, 10, 200, 20}},
      {"infinite frame", {0, 0, inf, inf}, display, std::nullopt},
      {"tiny frame uses at least 1", {10, 10, 0.5, 0.5}, display, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibleBoxRect(c.frame, display, c.piece), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::glintscope
