// Points, sizes and rectangles in AppKit's coordinates: points, origin at the
// bottom left of the main screen, y growing upwards. Kept apart from
// ScreenRect (geometry.h), whose origin is at the top left.
#pragma once

#include <algorithm>

namespace kestrune::platform {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  Size size() const { return {width, height}; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// NSPointInRect: the bottom and left edges are inside, the top and right are not.
inline bool pointInRect(Point p, const Rect& r) {
  return p.x >= r.x && p.x < r.maxX() && p.y >= r.y && p.y < r.maxY();
}

// NSIntersectionRect: the zero rectangle when the two do not overlap.
inline Rect intersectionRect(const Rect& a, const Rect& b) {
  double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

enum class ColorSpace { sRGB, calibratedRGB, calibratedWhite };

// A colour as created, components as given (white: red = green = blue).
struct Color {
  ColorSpace space = ColorSpace::sRGB;
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static Color srgb(double r, double g, double b, double a) {
    return {ColorSpace::sRGB, r, g, b, a};
  }
  static Color calibratedWhite(double w, double a) {
    return {ColorSpace::calibratedWhite, w, w, w, a};
  }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace kestrune::platform
