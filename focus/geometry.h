// Rectangle arithmetic of the input maps: intersection, the parts of a piece
// outside an occluder, the visible pieces of a window, and the visibility
// test of one element's frame.
#pragma once

#include <optional>
#include <vector>

#include "kestrune/platform/geometry.h"

namespace kestrune::glintscope {

using platform::ScreenRect;

// Pieces and boxes must be wider and taller than this to count.
inline constexpr double kMinPieceExtent = 8.0;
// A box is at least this wide and high.
inline constexpr double kMinBoxExtent = 8.0;
// Share of an element's whole frame that must be visible for it to get a box.
inline constexpr double kMinVisibleShare = 0.35;

// Negative extents are turned around, as the usual rectangle accessors do.
ScreenRect standardized(const ScreenRect& r);
inline double minX(const ScreenRect& r) { return standardized(r).x; }
inline double minY(const ScreenRect& r) { return standardized(r).y; }
inline double maxX(const ScreenRect& r) {
  auto s = standardized(r);
  return s.x + s.width;
}
inline double maxY(const ScreenRect& r) {
  auto s = standardized(r);
  return s.y + s.height;
}
inline double widthOf(const ScreenRect& r) { return standardized(r).width; }
inline double heightOf(const ScreenRect& r) { return standardized(r).height; }

// The common part, or nothing when the two do not overlap. Rectangles that
// only touch along an edge (or hold a value that is not a number) have no
// common part.
std::optional<ScreenRect> intersection(const ScreenRect& a, const ScreenRect& b);

// The parts of `piece` outside `occluder`: the whole piece when they do not
// overlap, else up to four non-overlapping parts (above, below, left, right;
// the side parts span only the overlap's height).
std::vector<ScreenRect> subtractOccluder(const ScreenRect& piece, const ScreenRect& occluder);

bool isUsablePiece(const ScreenRect& r);  // wider and taller than 8 points

// The pieces of a window with bounds B that lie on the display D and outside
// every occluder, each wider and taller than 8 points.
std::vector<ScreenRect> visiblePieces(const ScreenRect& bounds, const ScreenRect& display,
                                      const std::vector<ScreenRect>& occluders);

// The visible part of the frame F inside the display D and the piece P, or
// nothing when it is under 8 points in either extent or under 35 % of F.
std::optional<ScreenRect> visibleBoxRect(const ScreenRect& frame, const ScreenRect& display,
                                         const ScreenRect& piece);

}  // namespace kestrune::glintscope
