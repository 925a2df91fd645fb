#include "native/lumenframe/src/notch_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::lumenframe {
namespace {

constexpr double kMinimumExtent = 0.5;
constexpr double kWideNotchWidth = 501.99;
constexpr double kWideNotchRadius = 31;
constexpr double kNarrowNotchRadius = 13;
constexpr double kDarkShare = 0.53;
constexpr double kDefaultFramesPerSecond = 60;
constexpr double kMaxFramesPerSecond = 120;

constexpr double kCollapsedShoulderShare = 0.25;
constexpr double kCollapsedShoulderCap = 12;
constexpr double kNarrowTabWidth = 18;
constexpr double kNarrowShoulderFactor = 1.5;
constexpr double kCollapsedCornerRadius = 31;
constexpr double kCornerRamp = 31;
constexpr double kCornerRampDivisor = 61;
constexpr double kShadowOpacity = 0.12;
constexpr double kShadowFullWidth = 4;
constexpr double kShadowFadeEnd = 42;
constexpr double kShadowFadeSpan = 24;

double clampUnit(double v) { return std::clamp(v, 0.0, 1.0); }

bool near(double a, double b) { return std::fabs(a - b) < kGeometryTolerance; }

}  // namespace

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// --- Top notch ---

TopNotchGeometry topNotchTargetGeometry(double width, double height) {
  width = finiteOr(width, 0);
  height = finiteOr(height, 0);
  TopNotchGeometry g;
  g.visualWidth = std::max(kMinimumExtent, width);
  g.height = std::max(kMinimumExtent, height);
  const double base = width >= kWideNotchWidth ? kWideNotchRadius : kNarrowNotchRadius;
  g.cornerRadius = std::min({base, 0.25 * g.visualWidth, 0.5 * g.height});
  return g;
}

bool sameTopNotchGeometry(const TopNotchGeometry& a, const TopNotchGeometry& b) {
  return near(a.visualWidth, b.visualWidth) && near(a.height, b.height) &&
         near(a.cornerRadius, b.cornerRadius);
}

GlassPath notchSilhouettePath(double boundsWidth, double boundsHeight, double visualWidth,
                              double height, double cornerRadius) {
  const double boundsW = finiteOr(boundsWidth, 0);
  const double boundsH = finiteOr(boundsHeight, 0);
  const double w = std::max(kMinimumExtent, finiteOr(visualWidth, 0));
  const double h = std::max(kMinimumExtent, finiteOr(height, 0));
  const double r = std::min({std::max(0.0, finiteOr(cornerRadius, 0)), 0.25 * w, 0.5 * h});
  const double k = kCircleK;
  const double x0 = (boundsW - w) / 2;
  const double x1 = x0 + w;
  const double bottom = boundsH - h;
  return {
      moveTo({x0, boundsH + 1}),
      lineTo({x1, boundsH + 1}),
      lineTo({x1, boundsH}),
      curveTo({x1 - k * r, boundsH}, {x1 - r, boundsH - r + k * r}, {x1 - r, boundsH - r}),
      lineTo({x1 - r, bottom + r}),
      curveTo({x1 - r, bottom + r - k * r}, {x1 - 2 * r + k * r, bottom}, {x1 - 2 * r, bottom}),
      lineTo({x0 + 2 * r, bottom}),
      curveTo({x0 + 2 * r - k * r, bottom}, {x0 + r, bottom + r - k * r}, {x0 + r, bottom + r}),
      lineTo({x0 + r, boundsH - r}),
      curveTo({x0 + r, boundsH - r + k * r}, {x0 + k * r, boundsH}, {x0, boundsH}),
      closePath(),
  };
}

double notchDarkGradientSpan(double height, std::optional<double> topSafeAreaInset) {
  height = finiteOr(height, 0);
  if (!topSafeAreaInset) return height;
  return std::max(finiteOr(*topSafeAreaInset, 0) / kDarkShare, height);
}

double notchDarkGradientEndY(double span, double boundsHeight) {
  if (!(boundsHeight > 0) || !std::isfinite(boundsHeight)) return 0;
  return finiteOr(1 - span / boundsHeight, 0);
}

// --- Morph timing ---

double glassFrameInterval(std::optional<long long> framesPerSecond) {
  double fps = framesPerSecond ? static_cast<double>(*framesPerSecond) : kDefaultFramesPerSecond;
  fps = std::clamp(fps, 1.0, kMaxFramesPerSecond);
  return 1 / fps;
}

double morphDurationSeconds(double durationMs) {
  if (!std::isfinite(durationMs) || !(durationMs > 0)) return 0;
  return std::min(durationMs, kMaxMorphDurationMs) / 1000;
}

double morphProgress(double elapsed, double duration) {
  if (!(duration > 0) || !std::isfinite(elapsed) || elapsed >= duration) return 1;
  return elapsed / duration;
}

double interpolate(double start, double target, double eased) {
  const double v = start + eased * (target - start);
  return std::isfinite(v) ? v : target;
}

TopNotchGeometry topNotchMorphSample(const TopNotchGeometry& start, const TopNotchGeometry& target,
                                     double p, const GlassBezier& curve) {
  if (!(p < 1)) return target;
  const double e = glassBezierProgress(p, curve);
  return {interpolate(start.visualWidth, target.visualWidth, e),
          interpolate(start.height, target.height, e),
          interpolate(start.cornerRadius, target.cornerRadius, e)};
}

// --- Side notch ---

SideNotchGeometry sideNotchGeometry(const SideNotchRequest& request) {
  SideNotchGeometry g;
  g.left = finiteOr(request.left, 0);
  g.top = finiteOr(request.top, 0);
  g.width = finiteOr(request.width, 0);
  g.height = finiteOr(request.height, 0);
  g.shoulder = finiteOr(request.shoulder, 0);
  g.cornerRadius = finiteOr(request.cornerRadius, 0);
  double w;
  if (g.width <= 0) {
    w = std::min(kCollapsedShoulderShare * g.height, kCollapsedShoulderCap);
  } else {
    w = g.width <= kNarrowTabWidth ? kNarrowShoulderFactor * g.shoulder : g.shoulder;
  }
  g.shoulderRadius = w < 0 ? 0 : std::min(std::max(0.5 * g.height, 0.0), w);
  const double t = g.width <= 0 ? kCollapsedCornerRadius : g.cornerRadius;
  g.bottomRadius = t < 0 ? 0 : std::min(std::max(0.5 * g.height - g.shoulderRadius, 0.0), t);
  return g;
}

bool sideNotchGeometryEqual(const SideNotchGeometry& a, const SideNotchGeometry& b) {
  return near(a.left, b.left) && near(a.top, b.top) && near(a.width, b.width) &&
         near(a.height, b.height) && near(a.shoulder, b.shoulder) &&
         near(a.shoulderRadius, b.shoulderRadius) && near(a.cornerRadius, b.cornerRadius) &&
         near(a.bottomRadius, b.bottomRadius);
}

SideNotchGeometry sideNotchMorphSample(const SideNotchGeometry& start,
                                       const SideNotchGeometry& target, double eased) {
  return {interpolate(start.left, target.left, eased),
          interpolate(start.top, target.top, eased),
          interpolate(start.width, target.width, eased),
          interpolate(start.height, target.height, eased),
          interpolate(start.shoulder, target.shoulder, eased),
          interpolate(start.shoulderRadius, target.shoulderRadius, eased),
          interpolate(start.cornerRadius, target.cornerRadius, eased),
          interpolate(start.bottomRadius, target.bottomRadius, eased)};
}

GlassPath sideNotchPath(const SideNotchGeometry& g, double boundsHeight) {
  const double y0 = finiteOr(boundsHeight, 0) - finiteOr(g.top, 0);
  const double left = finiteOr(g.left, 0);
  const double width = std::max(0.0, finiteOr(g.width, 0));
  const double height = std::max(kMinimumExtent, finiteOr(g.height, 0));
  const double p = clampUnit((width - 1) / kCornerRampDivisor);
  const double cornerLimit = std::max(kCornerRamp * p * (2 - p), finiteOr(g.cornerRadius, 0));
  const double s = std::max(std::min({finiteOr(g.shoulder, 0), width, 0.5 * height}), 0.0);
  const double rs = std::max(std::min(finiteOr(g.shoulderRadius, 0), 0.5 * height), 0.0);
  const double rc =
      cornerLimit < 0 ? 0
                      : std::min(std::max(std::min(0.5 * height - s, width - s), 0.0), cornerLimit);
  const double rb =
      std::max(std::min(std::max(finiteOr(g.bottomRadius, 0), rc), 0.5 * height - rs), 0.0);
  const double k = kCircleK;
  const double j = 1 - k;
  const double bottom = y0 - height;
  return {
      moveTo({left - 1, y0}),
      lineTo({left, y0}),
      curveTo({left, y0 - k * rs}, {left + s * j, y0 - rs}, {left + s, y0 - rs}),
      lineTo({left + width - rc, y0 - rs}),
      curveTo({left + width - rc * j, y0 - rs}, {left + width, y0 - rs - rb * j},
              {left + width, y0 - rs - rb}),
      lineTo({left + width, bottom + rs + rb}),
      curveTo({left + width, bottom + rs + rb * j}, {left + width - rc * j, bottom + rs},
              {left + width - rc, bottom + rs}),
      lineTo({left + s, bottom + rs}),
      curveTo({left + s * j, bottom + rs}, {left, bottom + k * rs}, {left, bottom}),
      lineTo({left, bottom}),
      lineTo({left - 1, bottom}),
      closePath(),
  };
}

float sideNotchShadowOpacity(double width) {
  const double w = std::max(0.0, finiteOr(width, 0));
  const double fade = clampUnit((kShadowFadeEnd - w) / kShadowFadeSpan);
  return static_cast<float>(kShadowOpacity * std::min(w / kShadowFullWidth, 1.0) * fade);
}

// --- Notification plates ---

GlassPath bandPlatePath(double width, double height, double radius) {
  width = finiteOr(width, 0);
  height = finiteOr(height, 0);
  const double r = std::min(finiteOr(radius, 0), 0.5 * width);
  if (r <= 0 || height >= r || height <= 0) {
    return {rectangle({0, 0}, {width, height})};
  }
  const double a = std::asin((height - r) / r);
  const double pi = std::numbers::pi;
  return {
      moveTo({r, 0}),
      lineTo({width - r, 0}),
      arcAround({width - r, r}, r, -pi / 2, a, false),
      // The half chord sqrt(r^2 - (r - h)^2), as sqrt(h) * sqrt(2r - h): the
      // squares overflow for a radius past 1e154, the factors never do.
      lineTo({r - std::sqrt(height) * std::sqrt(2 * r - height), height}),
      arcAround({r, r}, r, pi - a, 3 * pi / 2, false),
      closePath(),
  };
}

GlassPath fullPlatePath(double width, double height, double radius) {
  width = finiteOr(width, 0);
  height = finiteOr(height, 0);
  const double limit = std::max(0.0, 0.5 * std::min(width, height));
  const double r = std::clamp(finiteOr(radius, 0), 0.0, limit);
  return {roundedRectangle({0, 0}, {width, height}, r)};
}

}  // namespace kestrune::lumenframe
