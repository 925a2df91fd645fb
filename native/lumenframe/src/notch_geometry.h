// Geometry of the glass surfaces: the top-notch silhouette and its radius
// table, the side-notch tab, the notification plates' shapes, and the morph's
// progress and interpolation. Pure math: every function takes plain numbers
// and never gives a non-finite coordinate.
#pragma once

#include <optional>

#include "native/lumenframe/src/easing.h"
#include "native/lumenframe/src/glass_path.h"

namespace kestrune::lumenframe {

// The circle constant of a quarter circle drawn as one cubic curve.
inline constexpr double kCircleK = 0.5522847498307936;
// Two geometries closer than this on every field are the same.
inline constexpr double kGeometryTolerance = 0.01;
// The longest morph the surfaces run; longer (but finite) durations are cut
// to it so that a display link cannot be left running for a lifetime.
inline constexpr double kMaxMorphDurationMs = 10000;

// A value from the host, or `fallback` when it is NaN or an infinity.
double finiteOr(double value, double fallback);

// --- Top notch ---

struct TopNotchGeometry {
  double visualWidth = 0;
  double height = 0;
  double cornerRadius = 0;

  friend bool operator==(const TopNotchGeometry&, const TopNotchGeometry&) = default;
};

// The shape for a requested width and height: floors of 0.5, and the corner
// radius from the two-entry table (31 from a width of 501.99, else 13),
// limited by a quarter of the width and half the height.
TopNotchGeometry topNotchTargetGeometry(double width, double height);
bool sameTopNotchGeometry(const TopNotchGeometry& a, const TopNotchGeometry& b);

// The silhouette in a view of width boundsWidth and height boundsHeight:
// centred, 1 point above the top edge, flaring through two concave shoulders
// into a body with two convex bottom corners. Five lines and four curves.
GlassPath notchSilhouettePath(double boundsWidth, double boundsHeight, double visualWidth,
                              double height, double cornerRadius);

// Span of the dark gradient: at least the screen's top safe area over the
// gradient's fully dark share (0.53) when the inset is known.
double notchDarkGradientSpan(double height, std::optional<double> topSafeAreaInset);
// The gradient's end point y for a span in a view of the given height.
double notchDarkGradientEndY(double span, double boundsHeight);

// --- Morph timing ---

// Frame interval for a screen's reported frames per second (60 when the
// screen reports none), clamped to 1 ... 120 frames per second.
double glassFrameInterval(std::optional<long long> framesPerSecond);

// A morph duration in seconds from the host's milliseconds: 0 for NaN,
// infinities and values not above 0; at most kMaxMorphDurationMs.
double morphDurationSeconds(double durationMs);

// Linear progress of a morph; exactly 1 once `elapsed` reaches `duration`,
// so the frame at or after the end is the last one.
double morphProgress(double elapsed, double duration);

// start + eased × (target − start), the target itself when that is not finite.
double interpolate(double start, double target, double eased);

// The sample of a top-notch morph at linear progress p: the target exactly at
// p ≥ 1, else the eased blend of every field.
TopNotchGeometry topNotchMorphSample(const TopNotchGeometry& start, const TopNotchGeometry& target,
                                     double p, const GlassBezier& curve);

// --- Side notch ---

struct SideNotchGeometry {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double shoulder = 0;
  double shoulderRadius = 0;
  double cornerRadius = 0;
  double bottomRadius = 0;

  friend bool operator==(const SideNotchGeometry&, const SideNotchGeometry&) = default;
};

// The six numbers of a side-notch sync, absent ones 0.
struct SideNotchRequest {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  double shoulder = 0;
  double cornerRadius = 0;
};

// The derived radii: a collapsed tab (width ≤ 0) gets shoulders of a quarter
// of its height (at most 12) and corners of 31; narrow tabs widen the
// shoulders by half.
SideNotchGeometry sideNotchGeometry(const SideNotchRequest& request);
bool sideNotchGeometryEqual(const SideNotchGeometry& a, const SideNotchGeometry& b);
SideNotchGeometry sideNotchMorphSample(const SideNotchGeometry& start,
                                       const SideNotchGeometry& target, double eased);

// The tab's silhouette in a content view of height boundsHeight.
GlassPath sideNotchPath(const SideNotchGeometry& g, double boundsHeight);
// Shadow of the tab: full (0.12) from 4 points wide, fading out between 18
// and 42 points.
float sideNotchShadowOpacity(double width);

// --- Notification plates ---

// A plate showing only the bottom band of a card: the part of a rectangle with
// bottom corners of radius r that lies below the band's height. A band at
// least as tall as the (width-limited) radius is the plain rectangle.
GlassPath bandPlatePath(double width, double height, double radius);
// A whole card: a rounded rectangle whose radius is limited to half the
// shorter side (the platform's rounded rectangle refuses more).
GlassPath fullPlatePath(double width, double height, double radius);

}  // namespace kestrune::lumenframe
