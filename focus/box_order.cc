#include "focus/box_order.h"

#include <algorithm>
#include <cmath>

#include "focus/geometry.h"
#include "focus/role_rules.h"

namespace kestrune::glintscope {

namespace {

constexpr double kReadingRowTolerance = 8.0;
constexpr double kMaxCoveredShare = 0.72;

ScreenRect rectOf(const InputMapBox& box) { return {box.x, box.y, box.width, box.height}; }

double areaOf(const InputMapBox& box) { return box.width * box.height; }

bool rankLess(const InputMapBox& a, const InputMapBox& b) {
  int pa = rolePriority(a.role);
  int pb = rolePriority(b.role);
  if (pa != pb) return pa > pb;
  return areaOf(a) < areaOf(b);
}

bool coveredByKept(const InputMapBox& box, const std::vector<InputMapBox>& kept) {
  double own = std::max(1.0, areaOf(box));
  for (const InputMapBox& k : kept) {
    auto overlap = intersection(rectOf(box), rectOf(k));
    if (overlap && overlap->width * overlap->height / own > kMaxCoveredShare) return true;
  }
  return false;
}

}  // namespace

bool readingOrderLess(const InputMapBox& a, const InputMapBox& b) {
  if (std::abs(a.y - b.y) > kReadingRowTolerance) return a.y < b.y;
  return a.x < b.x;
}

std::vector<InputMapBox> finalizeBoxes(std::vector<InputMapBox> boxes) {
  stableSortWith(boxes, rankLess);
  std::vector<InputMapBox> kept;
  for (InputMapBox& box : boxes) {
    if (!coveredByKept(box, kept)) kept.push_back(std::move(box));
  }
  stableSortWith(kept, readingOrderLess);
  return kept;
}

}  // namespace kestrune::glintscope
