#include "platform/sim/addon/surfaces/sim_paths.h"

#include <cmath>

#include "kestrune/platform/platform_exception.h"

namespace kestrune::sim {

using platform::PathElement;
using Kind = platform::PathElement::Kind;

namespace {

PathElement element(Kind kind, platform::Point to = {}) {
  PathElement e;
  e.kind = kind;
  e.to = to;
  return e;
}

}  // namespace

SimPath::SimPath(SimAddonContext& context) : live_(context, "path", this) {}

SimPath::SimPath(SimAddonContext& context, std::vector<PathElement> elements)
    : live_(context, "path", this), elements_(std::move(elements)) {}

void SimPath::add(PathElement element) { elements_.push_back(element); }

void SimPath::moveTo(platform::Point to) { add(element(Kind::move, to)); }

void SimPath::addLineTo(platform::Point to) { add(element(Kind::line, to)); }

void SimPath::addCurveTo(platform::Point control1, platform::Point control2, platform::Point to) {
  PathElement e;
  e.kind = Kind::curve;
  e.control1 = control1;
  e.control2 = control2;
  e.to = to;
  add(e);
}

void SimPath::addArc(platform::Point centre, double radius, double startAngle, double endAngle,
                     bool clockwise) {
  PathElement e;
  e.kind = Kind::arc;
  e.centre = centre;
  e.radius = radius;
  e.startAngle = startAngle;
  e.endAngle = endAngle;
  e.clockwise = clockwise;
  add(e);
}

void SimPath::closeSubpath() { add(element(Kind::close)); }

std::shared_ptr<platform::MutablePath> SimPaths::createMutablePath() {
  return std::make_shared<SimPath>(context_);
}

platform::PathRef SimPaths::createPathWithRect(const platform::Rect& rect) {
  PathElement e;
  e.kind = Kind::rect;
  e.to = {rect.x, rect.y};
  e.size = {rect.width, rect.height};
  return std::make_shared<SimPath>(context_, std::vector<PathElement>{e});
}

platform::PathRef SimPaths::createPathWithRoundedRect(const platform::Rect& rect,
                                                      double cornerWidth, double cornerHeight) {
  // The platform refuses corners that do not fit (an assertion there).
  const bool fits = cornerWidth >= 0 && cornerHeight >= 0 &&
                    2 * cornerWidth <= std::fabs(rect.width) &&
                    2 * cornerHeight <= std::fabs(rect.height);
  if (!fits) {
    context_.record({{"op", "path.roundedRect.refused"},
                     {"rect", {rect.x, rect.y, rect.width, rect.height}},
                     {"corner", {cornerWidth, cornerHeight}}});
    throw platform::PlatformException("NSInvalidArgumentException",
                                      "corner radius does not fit the rectangle");
  }
  PathElement e;
  e.kind = Kind::roundedRect;
  e.to = {rect.x, rect.y};
  e.size = {rect.width, rect.height};
  e.radius = cornerWidth;
  e.cornerHeight = cornerHeight;
  return std::make_shared<SimPath>(context_, std::vector<PathElement>{e});
}

namespace {

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(std::to_string(v)); }

Json describeElement(const PathElement& e) {
  switch (e.kind) {
    case Kind::move:
      return {{"op", "move"}, {"x", number(e.to.x)}, {"y", number(e.to.y)}};
    case Kind::line:
      return {{"op", "line"}, {"x", number(e.to.x)}, {"y", number(e.to.y)}};
    case Kind::curve:
      return {{"op", "curve"},
              {"c1", {number(e.control1.x), number(e.control1.y)}},
              {"c2", {number(e.control2.x), number(e.control2.y)}},
              {"x", number(e.to.x)},
              {"y", number(e.to.y)}};
    case Kind::arc:
      return {{"op", "arc"},
              {"cx", number(e.centre.x)},
              {"cy", number(e.centre.y)},
              {"r", number(e.radius)},
              {"start", number(e.startAngle)},
              {"end", number(e.endAngle)},
              {"clockwise", e.clockwise}};
    case Kind::rect:
      return {{"op", "rect"},
              {"x", number(e.to.x)},
              {"y", number(e.to.y)},
              {"w", number(e.size.width)},
              {"h", number(e.size.height)}};
    case Kind::roundedRect:
      return {{"op", "roundedRect"},         {"x", number(e.to.x)},        {"y", number(e.to.y)},
              {"w", number(e.size.width)},   {"h", number(e.size.height)}, {"rw", number(e.radius)},
              {"rh", number(e.cornerHeight)}};
    case Kind::close:
      break;
  }
  return {{"op", "close"}};
}

}  // namespace

Json describePath(const platform::PathRef& path) {
  if (!path) return nullptr;
  Json out = Json::array();
  for (const PathElement& e : path->elements()) out.push_back(describeElement(e));
  return out;
}

}  // namespace kestrune::sim
