// A path as the glass surfaces build it: the exact elements, in order, with no
// flattening, so that one description can be handed to the platform's path
// calls and compared in tests. Coordinates are the view's, origin at the
// bottom left.
#pragma once

#include <vector>

namespace kestrune::lumenframe {

struct PathPoint {
  double x = 0;
  double y = 0;

  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

struct PathSize {
  double width = 0;
  double height = 0;

  friend bool operator==(const PathSize&, const PathSize&) = default;
};

struct PathCommand {
  enum class Kind { move, line, curve, arc, rect, roundedRect, close };
  Kind kind = Kind::close;
  // move, line: to; curve: control1, control2, to; arc: centre;
  // rect, roundedRect: origin.
  PathPoint to;
  PathPoint control1;
  PathPoint control2;
  PathPoint centre;
  PathSize size;           // rect, roundedRect
  double radius = 0;       // arc radius; roundedRect corner width and height
  double startAngle = 0;   // arc, radians
  double endAngle = 0;     // arc, radians
  bool clockwise = false;  // arc

  friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

using GlassPath = std::vector<PathCommand>;

PathCommand moveTo(PathPoint to);
PathCommand lineTo(PathPoint to);
PathCommand curveTo(PathPoint control1, PathPoint control2, PathPoint to);
PathCommand arcAround(PathPoint centre, double radius, double startAngle, double endAngle,
                      bool clockwise);
PathCommand rectangle(PathPoint origin, PathSize size);
PathCommand roundedRectangle(PathPoint origin, PathSize size, double radius);
PathCommand closePath();

// True when every coordinate of the path is finite.
bool allFinite(const GlassPath& path);

}  // namespace kestrune::lumenframe
