// The top-notch surface's geometry on its tree: a silhouette sample applied
// to the glass path, both masks and the dark gradient, and the material path
// shown or hidden.
#include "kestrune/platform/materials.h"
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/top_notch.h"

namespace kestrune::lumenframe {

using platform::PlatformException;
using platform::Rect;

namespace {

constexpr int kSafeAreaSystem = 12;

}  // namespace

double TopNotchSurface::notchDarkGradientHeight(double h,
                                                const std::shared_ptr<platform::Window>& window) {
  if (!systemAtLeast(p_, kSafeAreaSystem)) return notchDarkGradientSpan(h, std::nullopt);
  double inset = 0;
  if (auto screen = window ? window->screen() : nullptr) {
    if (auto insets = screen->safeAreaInsets()) inset = insets->top;
  }
  return notchDarkGradientSpan(h, inset);
}

bool TopNotchSurface::applyTopNotchGeometrySample(const TopNotchGeometry& g) {
  if (!notchGlassView_ || !notchGlassView_->layer() || !notchDarkMask_ || !notchContentMask_ ||
      !notchGlassHealthy_ || !notchGlassView_->respondsToSelector("_setPath:")) {
    return false;
  }
  // Hold the tree for the frame: nothing below may drop it half-way.
  auto glass = notchGlassView_;
  auto darkMask = notchDarkMask_;
  auto contentMask = notchContentMask_;
  auto dark = notchDarkView_;
  auto foreground = notchForegroundView_;
  auto gradient = notchDarkGradient_;
  const Rect b = boundsOf(*glass);
  const GlassPath shape =
      notchSilhouettePath(b.width, b.height, g.visualWidth, g.height, g.cornerRadius);
  if (!allFinite(shape)) return false;
  try {
    auto path = makePlatformPath(p_.services.paths, shape);
    QuietTransaction quiet(p_.services.animation);
    p_.services.materials.setGlassPath(*glass, path);
    if (dark && dark->layer()) darkMask->setFrame(dark->layer()->bounds());
    darkMask->setPath(path);
    if (foreground && foreground->layer()) contentMask->setFrame(foreground->layer()->bounds());
    contentMask->setPath(path);
    if (gradient && dark && dark->layer()) {
      gradient->setFrame(dark->layer()->bounds());
      gradient->setStartPoint({0.5, 1});
      const double endY =
          b.height > 0 ? notchDarkGradientEndY(
                             notchDarkGradientHeight(g.height, notchGlassWindow_.lock()), b.height)
                       : 0;
      gradient->setEndPoint({0.5, endY});
    }
    notchCurrentGeometry_ = g;
  } catch (const PlatformException&) {
    markNotchGlassUnhealthy();
    return false;
  }
  return true;
}

bool TopNotchSurface::showTopNotchMaterialPath() {
  if (!notchSurfaceView_ || !notchGlassView_ || !notchGlassHealthy_) return false;
  {
    QuietTransaction quiet(p_.services.animation);
    notchSurfaceView_->setHidden(false);
    notchGlassView_->setHidden(false);
    if (auto layer = notchGlassView_->layer()) layer->setOpacity(1);
    notchGlassView_->setAlphaValue(1);
    if (notchDarkView_) notchDarkView_->setHidden(false);
  }
  notchMaterialPathVisible_ = true;
  return true;
}

bool TopNotchSurface::hideTopNotchMaterialPath() {
  if (!notchSurfaceView_ || !notchGlassHealthy_) return false;
  try {
    QuietTransaction quiet(p_.services.animation);
    notchSurfaceView_->setHidden(true);
  } catch (const PlatformException&) {
    markNotchGlassUnhealthy();
    return false;
  }
  notchMaterialPathVisible_ = false;
  return true;
}

void TopNotchSurface::markNotchGlassUnhealthy() {
  stopNotchMorph();
  clearPreparedTransition();
  notchGlassHealthy_ = false;
}

void TopNotchSurface::clearPreparedTransition() {
  notchPreparedTransitionToken_ = 0;
  notchPreparedTransitionDurationMs_ = 0;
}

}  // namespace kestrune::lumenframe
