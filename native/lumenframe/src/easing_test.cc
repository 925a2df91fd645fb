#include "native/lumenframe/src/easing.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::lumenframe {
namespace {

struct Curve {
  double x1, y1, x2, y2;
};

double cubic(double t, double a, double b) {
  // Bernstein form written out term by term, apart from the solver's.
  const double u = 1 - t;
  return a * 3 * t * u * u + b * 3 * t * t * u + t * t * t;
}

// The true easing: the curve's parameter found by 200 halvings (the x
// coordinate of these curves rises monotonically), then its y.
double bisectionReference(double p, const Curve& c) {
  const double x = std::clamp(p, 0.0, 1.0);
  double lo = 0;
  double hi = 1;
  for (int i = 0; i < 200; ++i) {
    const double m = lo + (hi - lo) / 2;
    (cubic(m, c.x1, c.x2) < x ? lo : hi) = m;
  }
  return cubic(lo + (hi - lo) / 2, c.y1, c.y2);
}

// The solver as the surfaces define it (tolerances 1e-4, five Newton steps,
// seven bisection steps), written out separately to check the one in use on
// curves where Newton's method does not converge.
double definedSolver(double p, const Curve& c) {
  const double x = p < 0 ? 0 : (p > 1 ? 1 : p);
  auto bx = [&](double t) { return cubic(t, c.x1, c.x2); };
  auto slope = [&](double t) {
    return 3 * (1 - t) * (1 - t) * c.x1 + 6 * (1 - t) * t * (c.x2 - c.x1) + 3 * t * t * (1 - c.x2);
  };
  double t = x;
  for (int step = 0; step < 5 && std::fabs(slope(t)) >= 1e-4; ++step) {
    t = std::clamp(t - (bx(t) - x) / slope(t), 0.0, 1.0);
  }
  if (std::fabs(bx(t) - x) >= 1e-4) {
    std::array<double, 2> range = x > bx(t) ? std::array{t, 1.0} : std::array{0.0, t};
    int step = 0;
    for (; step < 7; ++step) {
      const double m = (range[0] + range[1]) / 2;
      if (std::fabs(bx(m) - x) < 1e-4) {
        t = m;
        break;
      }
      range[x > bx(m) ? 0 : 1] = m;
    }
    if (step == 7) t = (range[0] + range[1]) / 2;
  }
  return cubic(t, c.y1, c.y2);
}

std::vector<double> progressGrid() {
  std::vector<double> grid;
  for (int i = 0; i <= 1000; ++i) grid.push_back(i / 1000.0);
  return grid;
}

TEST(GlassBezierProgress, DefaultCurveAnchors) {
  const GlassBezier curve;
  EXPECT_EQ(glassBezierProgress(0, curve), 0);
  EXPECT_NEAR(glassBezierProgress(0.25, curve), 0.120155, 1e-6);
  EXPECT_NEAR(glassBezierProgress(0.5, curve), 0.5, 1e-12);
  EXPECT_NEAR(glassBezierProgress(0.75, curve), 0.879845, 1e-6);
  EXPECT_EQ(glassBezierProgress(1, curve), 1);
  EXPECT_EQ(glassBezierProgress(1.3, curve), 1);
  EXPECT_EQ(glassBezierProgress(-0.4, curve), 0);
  EXPECT_EQ(glassBezierProgress(std::nan(""), curve), 0);
}

TEST(GlassBezierProgress, MatchesTrueSolutionOnWellBehavedCurves) {
  // Curves whose x slope stays well away from 0, as the host uses them.
  const std::vector<Curve> curves = {{0.45, 0, 0.55, 1},   {0.42, 0, 0.58, 1},
                                     {0.25, 0.1, 0.25, 1}, {0.3, -0.4, 0.7, 1.4},
                                     {0.5, 0.5, 0.5, 0.5}, {0.2, 0.9, 0.8, 0.1}};
  for (const Curve& c : curves) {
    for (double p : progressGrid()) {
      EXPECT_NEAR(glassBezierProgress(p, c.x1, c.y1, c.x2, c.y2), bisectionReference(p, c), 1e-12)
          << "curve " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " p " << p;
    }
  }
}

TEST(GlassBezierProgress, FollowsTheDefinedSolverWhereNewtonStalls) {
  // Flat x slopes at an end (x1 = 0 or x2 = 1), and curves whose x turns back.
  const std::vector<Curve> curves = {{0, 0, 1, 1},     {0, 1, 1, 0},  {1, 0, 0, 1},
                                     {0.9, 0, 0.1, 1}, {2, 0, -1, 1}, {0, 0, 0, 1}};
  for (const Curve& c : curves) {
    for (double p : progressGrid()) {
      EXPECT_NEAR(glassBezierProgress(p, c.x1, c.y1, c.x2, c.y2), definedSolver(p, c), 1e-12)
          << "curve " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " p " << p;
    }
  }
}

TEST(GlassBezierProgress, NeverGivesANonFiniteValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> odd = {std::nan(""), inf, -inf, 1e300, -1e300, 3.4e38, 0.5};
  for (double a : odd) {
    for (double b : odd) {
      for (double p : {-1.0, 0.0, 0.3, 0.999, 1.0, inf, std::nan("")}) {
        EXPECT_TRUE(std::isfinite(glassBezierProgress(p, a, b, a, b))) << a << " " << b << " " << p;
        EXPECT_TRUE(std::isfinite(glassBezierProgress(p, 0.45, a, 0.55, b)))
            << a << " " << b << " " << p;
        EXPECT_TRUE(std::isfinite(glassBezierProgress(p, a, 0, b, 1))) << a << " " << b << " " << p;
      }
    }
  }
}

TEST(GlassBezierFromValues, UnusableValuesGiveTheDefaultCurve) {
  const GlassBezier standard;
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> unusable = {
      {}, {0.1, 0.2, 0.3}, {std::nan(""), 0, 1, 1}, {0, inf, 1, 1}, {0, 0, 1e300, 1}};
  for (const auto& values : unusable) {
    EXPECT_EQ(glassBezierFromValues(std::span<const double>(values)), standard);
  }
  EXPECT_EQ(glassBezierFromValues(std::nullopt), standard);
  const std::vector<double> given = {0.1, -2, 0.9, 3, std::nan("")};
  EXPECT_EQ(glassBezierFromValues(std::span<const double>(given)),
            (GlassBezier{0.1f, -2.0f, 0.9f, 3.0f}));
}

}  // namespace
}  // namespace kestrune::lumenframe
