// The final order of a map's boxes: best boxes first, overlapping copies
// dropped, then reading order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "focus/input_map_records.h"

namespace kestrune::glintscope {

// A stable merge sort that stays well defined for any comparison, also one
// that is not a strict weak ordering (std::sort and std::stable_sort are not:
// with such a comparison their behaviour is undefined). An element moves
// before an earlier one only when less(later, earlier) holds at the merge.
template <class T, class Less>
void stableSortWith(std::vector<T>& items, Less less) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n);
      std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (less(items[j], items[i])) {
          buffer[k++] = std::move(items[j++]);
        } else {
          buffer[k++] = std::move(items[i++]);
        }
      }
      while (i < mid) buffer[k++] = std::move(items[i++]);
      while (j < hi) buffer[k++] = std::move(items[j++]);
    }
    items.swap(buffer);
  }
}

// A comes before B when their "y" values differ by more than 8 points and
// A's is smaller, or when they lie within 8 points and A's "x" is smaller.
bool readingOrderLess(const InputMapBox& a, const InputMapBox& b);

// Higher role priority first, then smaller area; then each box is dropped
// when more than 72 % of its own area lies in a box kept before it; the rest
// in reading order.
std::vector<InputMapBox> finalizeBoxes(std::vector<InputMapBox> boxes);

}  // namespace kestrune::glintscope
