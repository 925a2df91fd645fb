#include "native/lumenframe/src/glass_path.h"

#include <cmath>

namespace kestrune::lumenframe {
namespace {

bool finitePoint(PathPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

PathCommand command(PathCommand::Kind kind) {
  PathCommand c;
  c.kind = kind;
  return c;
}

}  // namespace

PathCommand moveTo(PathPoint to) {
  PathCommand c = command(PathCommand::Kind::move);
  c.to = to;
  return c;
}

PathCommand lineTo(PathPoint to) {
  PathCommand c = command(PathCommand::Kind::line);
  c.to = to;
  return c;
}

PathCommand curveTo(PathPoint control1, PathPoint control2, PathPoint to) {
  PathCommand c = command(PathCommand::Kind::curve);
  c.control1 = control1;
  c.control2 = control2;
  c.to = to;
  return c;
}

PathCommand arcAround(PathPoint centre, double radius, double startAngle, double endAngle,
                      bool clockwise) {
  PathCommand c = command(PathCommand::Kind::arc);
  c.centre = centre;
  c.radius = radius;
  c.startAngle = startAngle;
  c.endAngle = endAngle;
  c.clockwise = clockwise;
  return c;
}

PathCommand rectangle(PathPoint origin, PathSize size) {
  PathCommand c = command(PathCommand::Kind::rect);
  c.to = origin;
  c.size = size;
  return c;
}

PathCommand roundedRectangle(PathPoint origin, PathSize size, double radius) {
  PathCommand c = command(PathCommand::Kind::roundedRect);
  c.to = origin;
  c.size = size;
  c.radius = radius;
  return c;
}

PathCommand closePath() { return command(PathCommand::Kind::close); }

bool allFinite(const GlassPath& path) {
  for (const PathCommand& c : path) {
    if (!finitePoint(c.to) || !finitePoint(c.control1) || !finitePoint(c.control2) ||
        !finitePoint(c.centre) || !std::isfinite(c.size.width) || !std::isfinite(c.size.height) ||
        !std::isfinite(c.radius) || !std::isfinite(c.startAngle) || !std::isfinite(c.endAngle)) {
      return false;
    }
  }
  return true;
}

}  // namespace kestrune::lumenframe
