#include "native/lumenframe/src/notch_geometry.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::lumenframe {
namespace {

using Kind = PathCommand::Kind;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

void expectPoint(PathPoint p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

std::vector<Kind> kinds(const GlassPath& path) {
  std::vector<Kind> out;
  for (const auto& c : path) out.push_back(c.kind);
  return out;
}

TEST(TopNotchGeometry, RadiusTable) {
  struct Case {
    double width, height, radius;
  };
  const std::vector<Case> cases = {{600, 100, 31},    {600, 40, 20},     {200, 40, 13},
                                   {501.99, 200, 31}, {501.98, 200, 13}, {0, 0, 0.125}};
  for (const Case& c : cases) {
    const TopNotchGeometry g = topNotchTargetGeometry(c.width, c.height);
    EXPECT_DOUBLE_EQ(g.cornerRadius, c.radius) << c.width << " x " << c.height;
  }
  EXPECT_EQ(topNotchTargetGeometry(0, 0), (TopNotchGeometry{0.5, 0.5, 0.125}));
}

TEST(TopNotchGeometry, NonFiniteSizesCountAsAbsent) {
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(topNotchTargetGeometry(bad, 40), topNotchTargetGeometry(0, 40));
    EXPECT_EQ(topNotchTargetGeometry(600, bad), topNotchTargetGeometry(600, 0));
  }
}

TEST(TopNotchGeometry, SameWithinOneHundredth) {
  const TopNotchGeometry a{600, 40, 20};
  EXPECT_TRUE(sameTopNotchGeometry(a, {600.009, 39.991, 20.005}));
  EXPECT_FALSE(sameTopNotchGeometry(a, {600.02, 40, 20}));
  EXPECT_FALSE(sameTopNotchGeometry(a, {600, 40, kNaN}));
}

TEST(NotchSilhouettePath, PointsFollowTheShape) {
  const double boundsW = 800, boundsH = 60, w = 600, h = 40, r = 20, k = kCircleK;
  const GlassPath path = notchSilhouettePath(boundsW, boundsH, w, h, r);
  ASSERT_EQ(kinds(path), (std::vector<Kind>{Kind::move, Kind::line, Kind::line, Kind::curve,
                                            Kind::line, Kind::curve, Kind::line, Kind::curve,
                                            Kind::line, Kind::curve, Kind::close}));
  const double x0 = 100, x1 = 700, b = boundsH - h;
  expectPoint(path[0].to, x0, boundsH + 1);
  expectPoint(path[1].to, x1, boundsH + 1);
  expectPoint(path[2].to, x1, boundsH);
  expectPoint(path[3].control1, x1 - k * r, boundsH);
  expectPoint(path[3].control2, x1 - r, boundsH - r + k * r);
  expectPoint(path[3].to, x1 - r, boundsH - r);
  expectPoint(path[4].to, x1 - r, b + r);
  expectPoint(path[5].control1, x1 - r, b + r - k * r);
  expectPoint(path[5].control2, x1 - 2 * r + k * r, b);
  expectPoint(path[5].to, x1 - 2 * r, b);
  expectPoint(path[6].to, x0 + 2 * r, b);
  expectPoint(path[7].control1, x0 + 2 * r - k * r, b);
  expectPoint(path[7].control2, x0 + r, b + r - k * r);
  expectPoint(path[7].to, x0 + r, b + r);
  expectPoint(path[8].to, x0 + r, boundsH - r);
  expectPoint(path[9].control1, x0 + r, boundsH - r + k * r);
  expectPoint(path[9].control2, x0 + k * r, boundsH);
  expectPoint(path[9].to, x0, boundsH);
}

TEST(NotchSilhouettePath, RadiusLimitedByWidthAndHeight) {
  // Radius 50 on a 0.5 x 0.5 minimum shape: limited to 0.125.
  const GlassPath path = notchSilhouettePath(100, 50, 0, -3, 50);
  expectPoint(path[0].to, 49.75, 51);
  expectPoint(path[3].to, 50.25 - 0.125, 50 - 0.125);
  expectPoint(path[5].to, 50.25 - 0.25, 49.5);
}

TEST(NotchSilhouettePath, NonFiniteInputsGiveFinitePaths) {
  const std::vector<double> odd = {kNaN, kInf, -kInf, 0, 40};
  for (double a : odd) {
    for (double b : odd) {
      EXPECT_TRUE(allFinite(notchSilhouettePath(a, b, a, b, a))) << a << " " << b;
      EXPECT_TRUE(allFinite(notchSilhouettePath(800, 60, a, b, 13))) << a << " " << b;
    }
  }
}

TEST(NotchDarkGradient, SpanCoversTheSafeArea) {
  EXPECT_DOUBLE_EQ(notchDarkGradientSpan(4, std::nullopt), 4);
  EXPECT_DOUBLE_EQ(notchDarkGradientSpan(4, 0.0), 4);
  EXPECT_DOUBLE_EQ(notchDarkGradientSpan(4, 32.0), 32 / 0.53);
  EXPECT_DOUBLE_EQ(notchDarkGradientSpan(100, 32.0), 100);
  EXPECT_DOUBLE_EQ(notchDarkGradientEndY(15, 60), 0.75);
  EXPECT_DOUBLE_EQ(notchDarkGradientEndY(15, 0), 0);
  EXPECT_DOUBLE_EQ(notchDarkGradientEndY(15, kNaN), 0);
  EXPECT_TRUE(std::isfinite(notchDarkGradientEndY(kInf, 60)));
}

TEST(MorphTiming, FrameIntervalFromTheScreen) {
  EXPECT_DOUBLE_EQ(glassFrameInterval(std::nullopt), 1.0 / 60);
  EXPECT_DOUBLE_EQ(glassFrameInterval(120), 1.0 / 120);
  EXPECT_DOUBLE_EQ(glassFrameInterval(240), 1.0 / 120);
  EXPECT_DOUBLE_EQ(glassFrameInterval(0), 1);
  EXPECT_DOUBLE_EQ(glassFrameInterval(-30), 1);
  EXPECT_DOUBLE_EQ(glassFrameInterval(90), 1.0 / 90);
}

TEST(MorphTiming, DurationsAreBounded) {
  EXPECT_DOUBLE_EQ(morphDurationSeconds(300), 0.3);
  EXPECT_DOUBLE_EQ(morphDurationSeconds(1e300), kMaxMorphDurationMs / 1000);
  for (double bad : {kNaN, kInf, -kInf, 0.0, -5.0}) {
    EXPECT_EQ(morphDurationSeconds(bad), 0) << bad;
  }
}

TEST(MorphTiming, ProgressReachesOneExactlyAtTheDuration) {
  EXPECT_EQ(morphProgress(0.3, 0.3), 1);
  EXPECT_EQ(morphProgress(0.30000000000000004, 0.3), 1);
  EXPECT_DOUBLE_EQ(morphProgress(0.15, 0.3), 0.5);
  EXPECT_EQ(morphProgress(kNaN, 0.3), 1);
  EXPECT_EQ(morphProgress(0.1, 0), 1);
  EXPECT_LT(morphProgress(0.29999999, 0.3), 1);
}

TEST(MorphTiming, LastSampleIsTheTargetBitForBit) {
  const TopNotchGeometry start{176, 4, 2};
  const TopNotchGeometry target = topNotchTargetGeometry(612.3456789, 37.123456789);
  const GlassBezier curve{0.3f, -0.4f, 0.7f, 1.4f};
  EXPECT_EQ(topNotchMorphSample(start, target, 1, curve), target);
  EXPECT_EQ(topNotchMorphSample(start, target, 1.5, curve), target);
  EXPECT_EQ(topNotchMorphSample(start, target, kNaN, curve), target);
  EXPECT_EQ(topNotchMorphSample(start, target, 0, curve), start);
  const TopNotchGeometry mid = topNotchMorphSample(start, target, 0.5, GlassBezier{});
  EXPECT_NEAR(mid.visualWidth, (176 + target.visualWidth) / 2, 1e-9);
}

TEST(MorphTiming, InterpolationThatOverflowsGivesTheTarget) {
  EXPECT_EQ(interpolate(-1.7e308, 1.7e308, 2), 1.7e308);
  EXPECT_EQ(interpolate(0, 10, 0.5), 5);
}

TEST(SideNotchGeometry, DerivedRadii) {
  struct Case {
    SideNotchRequest request;
    double shoulderRadius, bottomRadius;
  };
  const std::vector<Case> cases = {
      {{.width = 0, .height = 40}, 10, 10},
      {{.width = 10, .height = 40, .shoulder = 6}, 9, 0},
      {{.width = 20, .height = 40, .shoulder = 6}, 6, 0},
      {{.width = 20, .height = 40, .shoulder = 6, .cornerRadius = 8}, 6, 8},
      {{.width = 0, .height = 100}, 12, 31},
      {{.width = 30, .height = 40, .shoulder = -2, .cornerRadius = -1}, 0, 0},
  };
  for (const Case& c : cases) {
    const SideNotchGeometry g = sideNotchGeometry(c.request);
    EXPECT_DOUBLE_EQ(g.shoulderRadius, c.shoulderRadius) << c.request.width;
    EXPECT_DOUBLE_EQ(g.bottomRadius, c.bottomRadius) << c.request.width;
  }
}

TEST(SideNotchGeometry, NonFiniteFieldsCountAsAbsent) {
  const SideNotchGeometry g = sideNotchGeometry({.left = kNaN,
                                                 .top = kInf,
                                                 .width = -kInf,
                                                 .height = 40,
                                                 .shoulder = kNaN,
                                                 .cornerRadius = kInf});
  EXPECT_EQ(g, sideNotchGeometry({.height = 40}));
}

TEST(SideNotchPath, CollapsedTab) {
  const SideNotchGeometry g = sideNotchGeometry({.left = 5, .top = 10, .width = 0, .height = 40});
  const GlassPath path = sideNotchPath(g, 200);
  ASSERT_EQ(path.size(), 12u);
  const double y0 = 190;
  expectPoint(path[0].to, 4, y0);
  expectPoint(path[1].to, 5, y0);
  expectPoint(path[2].to, 5, y0 - 10);  // s = 0, rs = 10
  expectPoint(path[3].to, 5, y0 - 10);  // W' = 0, rc = 0
  expectPoint(path[9].to, 5, y0 - 40);
  expectPoint(path[10].to, 4, y0 - 40);
  EXPECT_EQ(path[11].kind, Kind::close);
}

TEST(SideNotchPath, EasedCornerRadius) {
  // Width 62: the ramp gives 31, limited by the surface (0.5 × 100 − s).
  SideNotchGeometry g = sideNotchGeometry({.width = 62, .height = 100, .shoulder = 8});
  GlassPath path = sideNotchPath(g, 100);
  expectPoint(path[3].to, 62 - 31, 100 - 8);
  // Width 1: no corner unless asked for.
  g = sideNotchGeometry({.width = 1, .height = 100});
  path = sideNotchPath(g, 100);
  expectPoint(path[3].to, 1, 100 - g.shoulderRadius);
}

TEST(SideNotchPath, NonFiniteInputsGiveFinitePaths) {
  const std::vector<double> odd = {kNaN, kInf, -kInf, 0, 30};
  for (double a : odd) {
    for (double b : odd) {
      SideNotchGeometry g{a, b, a, b, a, b, a, b};
      EXPECT_TRUE(allFinite(sideNotchPath(g, a))) << a << " " << b;
    }
  }
}

TEST(SideNotchShadow, OpacityByWidth) {
  struct Case {
    double width;
    float opacity;
  };
  const std::vector<Case> cases = {{0, 0},      {2, 0.06f}, {4, 0.12f}, {10, 0.12f}, {18, 0.12f},
                                   {30, 0.06f}, {42, 0},    {100, 0},   {-5, 0},     {kNaN, 0}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(sideNotchShadowOpacity(c.width), c.opacity) << c.width;
  }
}

TEST(SideNotchGeometry, EqualWithinOneHundredth) {
  const SideNotchGeometry a = sideNotchGeometry({.width = 20, .height = 40, .shoulder = 6});
  SideNotchGeometry b = a;
  b.bottomRadius += 0.009;
  EXPECT_TRUE(sideNotchGeometryEqual(a, b));
  b.left += 0.01;
  EXPECT_FALSE(sideNotchGeometryEqual(a, b));
}

TEST(PlatePaths, BandAtLeastAsTallAsTheRadiusIsAPlainRectangle) {
  const GlassPath path = bandPlatePath(300, 30, 22);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].kind, Kind::rect);
  EXPECT_EQ(path[0].size, (PathSize{300, 30}));
}

TEST(PlatePaths, ShortBandIsTheBottomOfARoundedCard) {
  const double r = 22, h = 10, w = 300;
  const GlassPath path = bandPlatePath(w, h, r);
  ASSERT_EQ(kinds(path), (std::vector<Kind>{Kind::move, Kind::line, Kind::arc, Kind::line,
                                            Kind::arc, Kind::close}));
  const double a = std::asin((h - r) / r);
  expectPoint(path[0].to, r, 0);
  expectPoint(path[1].to, w - r, 0);
  expectPoint(path[2].centre, w - r, r);
  EXPECT_DOUBLE_EQ(path[2].startAngle, -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(path[2].endAngle, a);
  EXPECT_FALSE(path[2].clockwise);
  expectPoint(path[3].to, r - std::sqrt(r * r - (h - r) * (h - r)), h);
  EXPECT_DOUBLE_EQ(path[4].startAngle, std::numbers::pi - a);
  EXPECT_DOUBLE_EQ(path[4].endAngle, 3 * std::numbers::pi / 2);
  // The arc ends where the band's top edge meets the circle.
  EXPECT_NEAR(w - r + r * std::cos(a), w - (r - std::sqrt(r * r - (h - r) * (h - r))), 1e-9);
}

TEST(PlatePaths, BandRadiusLimitedByHalfTheWidth) {
  const GlassPath path = bandPlatePath(20, 5, 22);  // r' = 10
  expectPoint(path[0].to, 10, 0);
  expectPoint(path[1].to, 10, 0);
  EXPECT_TRUE(allFinite(path));
}

TEST(PlatePaths, HugeFiniteBandStaysFinite) {
  const double max = std::numeric_limits<double>::max();
  for (const double h : {10.0, 1e300}) {
    const GlassPath path = bandPlatePath(max, h, max);  // r' = max / 2
    ASSERT_EQ(path.size(), 6u);
    EXPECT_TRUE(allFinite(path)) << h;
  }
}

TEST(PlatePaths, FullPlateRadiusAtMostHalfTheShorterSide) {
  struct Case {
    double width, height, radius, expected;
  };
  const std::vector<Case> cases = {{300, 80, 22, 22}, {300, 30, 22, 15},  {20, 300, 22, 10},
                                   {300, 80, -4, 0},  {300, 80, kNaN, 0}, {300, 80, kInf, 0}};
  for (const Case& c : cases) {
    const GlassPath path = fullPlatePath(c.width, c.height, c.radius);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0].kind, Kind::roundedRect);
    EXPECT_DOUBLE_EQ(path[0].radius, c.expected) << c.width << "x" << c.height << " r " << c.radius;
  }
}

}  // namespace
}  // namespace kestrune::lumenframe
