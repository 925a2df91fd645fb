// Core Graphics paths as the glass surfaces build them: a mutable path made
// element by element, or a rectangle or rounded rectangle in one call. A path
// is shared by the layers it is given to; the maker's reference ends with
// CGPathRelease (the shared pointer going out of scope).
#pragma once

#include <memory>
#include <vector>

#include "kestrune/platform/appkit_geometry.h"

namespace kestrune::platform {

struct PathElement {
  enum class Kind { move, line, curve, arc, rect, roundedRect, close };
  Kind kind = Kind::close;
  Point to;                 // move, line, curve; the origin of rect and roundedRect
  Point control1;           // curve
  Point control2;           // curve
  Point centre;             // arc
  Size size;                // rect, roundedRect
  double radius = 0;        // arc; roundedRect corner width
  double cornerHeight = 0;  // roundedRect
  double startAngle = 0;    // arc, radians
  double endAngle = 0;      // arc, radians
  bool clockwise = false;   // arc

  friend bool operator==(const PathElement&, const PathElement&) = default;
};

class Path {
 public:
  virtual ~Path() = default;
  // The elements exactly as added, with no flattening.
  virtual std::vector<PathElement> elements() const = 0;
};
using PathRef = std::shared_ptr<const Path>;

class MutablePath : public Path {
 public:
  virtual void moveTo(Point to) = 0;
  virtual void addLineTo(Point to) = 0;
  virtual void addCurveTo(Point control1, Point control2, Point to) = 0;
  virtual void addArc(Point centre, double radius, double startAngle, double endAngle,
                      bool clockwise) = 0;
  virtual void closeSubpath() = 0;
};

class Paths {
 public:
  virtual ~Paths() = default;
  virtual std::shared_ptr<MutablePath> createMutablePath() = 0;
  virtual PathRef createPathWithRect(const Rect& rect) = 0;
  // Raises a PlatformException when a corner is negative or more than half
  // of the rectangle's width (cornerWidth) or height (cornerHeight).
  virtual PathRef createPathWithRoundedRect(const Rect& rect, double cornerWidth,
                                            double cornerHeight) = 0;
};

}  // namespace kestrune::platform
