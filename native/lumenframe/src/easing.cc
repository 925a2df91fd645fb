#include "native/lumenframe/src/easing.h"

#include <cmath>
#include <limits>

namespace kestrune::lumenframe {
namespace {

constexpr double kTolerance = 1e-4;
constexpr int kNewtonSteps = 5;
constexpr int kBisectionSteps = 7;

double clampUnit(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v < 1 ? v : 1;
}

double bezierCoordinate(double t, double c1, double c2) {
  const double u = 1 - t;
  return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

double bezierSlope(double t, double c1, double c2) {
  const double u = 1 - t;
  return 3 * u * u * c1 + 6 * u * t * (c2 - c1) + 3 * t * t * (1 - c2);
}

bool fitsFloat(double v) {
  return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

}  // namespace

GlassBezier glassBezierFromValues(std::optional<std::span<const double>> values) {
  if (!values || values->size() < 4) return {};
  const auto& v = *values;
  for (int i = 0; i < 4; ++i) {
    if (!fitsFloat(v[i])) return {};
  }
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
          static_cast<float>(v[3])};
}

double glassBezierProgress(double p, double x1, double y1, double x2, double y2) {
  const double x = clampUnit(p);
  double t = x;
  for (int i = 0; i < kNewtonSteps; ++i) {
    const double slope = bezierSlope(t, x1, x2);
    if (!(std::fabs(slope) >= kTolerance)) break;
    t = clampUnit(t - (bezierCoordinate(t, x1, x2) - x) / slope);
  }
  if (!(std::fabs(bezierCoordinate(t, x1, x2) - x) < kTolerance)) {
    double lo = 0;
    double hi = 1;
    if (x > bezierCoordinate(t, x1, x2)) {
      lo = t;
    } else {
      hi = t;
    }
    bool found = false;
    for (int i = 0; i < kBisectionSteps; ++i) {
      const double m = (lo + hi) / 2;
      const double bm = bezierCoordinate(m, x1, x2);
      if (std::fabs(bm - x) < kTolerance) {
        t = m;
        found = true;
        break;
      }
      if (x > bm) {
        lo = m;
      } else {
        hi = m;
      }
    }
    if (!found) t = (lo + hi) / 2;
  }
  const double eased = bezierCoordinate(t, y1, y2);
  return std::isfinite(eased) ? eased : x;
}

double glassBezierProgress(double p, const GlassBezier& curve) {
  return glassBezierProgress(p, curve.x1, curve.y1, curve.x2, curve.y2);
}

}  // namespace kestrune::lumenframe
