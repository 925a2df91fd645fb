#include "focus/geometry.h"

#include <algorithm>

namespace kestrune::glintscope {

ScreenRect standardized(const ScreenRect& r) {
  ScreenRect s = r;
  if (s.width < 0) {
    s.x += s.width;
    s.width = -s.width;
  }
  if (s.height < 0) {
    s.y += s.height;
    s.height = -s.height;
  }
  return s;
}

std::optional<ScreenRect> intersection(const ScreenRect& a, const ScreenRect& b) {
  double left = std::max(minX(a), minX(b));
  double right = std::min(maxX(a), maxX(b));
  double top = std::max(minY(a), minY(b));
  double bottom = std::min(maxY(a), maxY(b));
  // Written so that a NaN anywhere gives no intersection.
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  return ScreenRect{left, top, right - left, bottom - top};
}

std::vector<ScreenRect> subtractOccluder(const ScreenRect& piece, const ScreenRect& occluder) {
  auto overlap = intersection(piece, occluder);
  if (!overlap) return {piece};
  const ScreenRect& i = *overlap;
  std::vector<ScreenRect> parts;
  if (minY(i) > minY(piece)) {
    parts.push_back({minX(piece), minY(piece), widthOf(piece), minY(i) - minY(piece)});
  }
  if (maxY(piece) > maxY(i)) {
    parts.push_back({minX(piece), maxY(i), widthOf(piece), maxY(piece) - maxY(i)});
  }
  if (minX(piece) < minX(i)) {
    parts.push_back({minX(piece), minY(i), minX(i) - minX(piece), heightOf(i)});
  }
  if (maxX(piece) > maxX(i)) {
    parts.push_back({maxX(i), minY(i), maxX(piece) - maxX(i), heightOf(i)});
  }
  return parts;
}

bool isUsablePiece(const ScreenRect& r) {
  return widthOf(r) > kMinPieceExtent && heightOf(r) > kMinPieceExtent;
}

std::vector<ScreenRect> visiblePieces(const ScreenRect& bounds, const ScreenRect& display,
                                      const std::vector<ScreenRect>& occluders) {
  std::vector<ScreenRect> pieces;
  auto onDisplay = intersection(bounds, display);
  if (onDisplay && isUsablePiece(*onDisplay)) pieces.push_back(*onDisplay);
  for (const ScreenRect& occluder : occluders) {
    if (pieces.empty()) break;
    std::vector<ScreenRect> next;
    for (const ScreenRect& piece : pieces) {
      for (const ScreenRect& part : subtractOccluder(piece, occluder)) {
        if (isUsablePiece(part)) next.push_back(part);
      }
    }
    pieces = std::move(next);
  }
  return pieces;
}

std::optional<ScreenRect> visibleBoxRect(const ScreenRect& frame, const ScreenRect& display,
                                         const ScreenRect& piece) {
  auto onDisplay = intersection(frame, display);
  if (!onDisplay) return std::nullopt;
  auto visible = intersection(*onDisplay, piece);
  if (!visible) return std::nullopt;
  if (visible->width < kMinBoxExtent || visible->height < kMinBoxExtent) return std::nullopt;
  double whole = std::max(1.0, widthOf(frame) * heightOf(frame));
  if (visible->width * visible->height / whole < kMinVisibleShare) return std::nullopt;
  return visible;
}

}  // namespace kestrune::glintscope
