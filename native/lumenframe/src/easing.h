// The cubic-bezier easing of the glass morphs: eased progress for a linear
// progress, solved for the curve's parameter by Newton steps with a bounded
// bisection behind them. Pure math, no platform calls.
#pragma once

#include <optional>
#include <span>

namespace kestrune::lumenframe {

// Control points x1, y1, x2, y2 of a curve from (0, 0) to (1, 1). The host
// hands them as doubles; they are kept at single precision.
struct GlassBezier {
  float x1 = 0.45f;
  float y1 = 0.0f;
  float x2 = 0.55f;
  float y2 = 1.0f;

  friend bool operator==(const GlassBezier&, const GlassBezier&) = default;
};

// The control points of a "bezier" option: the default curve unless at least
// four values come, and also when any of the first four is not finite (or does
// not fit a float), so that an unusable element can never put NaN into a frame.
GlassBezier glassBezierFromValues(std::optional<std::span<const double>> values);

// Eased progress for progress p (clamped to [0, 1]; NaN counts as 0). Always
// finite: a curve whose evaluation overflows gives the linear progress.
double glassBezierProgress(double p, double x1, double y1, double x2, double y2);
double glassBezierProgress(double p, const GlassBezier& curve);

}  // namespace kestrune::lumenframe
