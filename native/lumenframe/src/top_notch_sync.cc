// The top-notch surface's sync (a target shown at once, prepared, or morphed
// to) and the arming of a prepared transition.
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/glass_views.h"
#include "native/lumenframe/src/top_notch.h"

namespace kestrune::lumenframe {

using platform::PlatformException;
using platform::Rect;

bool TopNotchSurface::syncNotchLiquidGlass(const TopNotchSyncOptions& o) {
  if (!notchGlassView_) return false;
  const double durationMs = o.durationMs.value_or(0);
  if (o.prepareOnly) {
    const bool usable = o.visualWidthIsNumber && o.heightIsNumber && o.durationMs &&
                        o.transitionToken != 0 && durationMs > 0 && o.startGeometry &&
                        o.startGeometry->width > 0 && o.startGeometry->height > 0;
    if (!usable) return false;
  }
  auto window = notchGlassWindow_.lock();
  if (!window || !window->contentView() || !notchGlassView_->layer() || !notchSurfaceView_ ||
      !notchSurfaceView_->layer() || !notchGlassHealthy_) {
    return false;
  }
  // Strong locals: the calls below must not see the tree go half-way.
  auto glass = notchGlassView_;
  auto surface = notchSurfaceView_;
  auto container = notchHostedContentView_;
  auto root = notchElectronContentRoot_;
  auto foreground = notchForegroundView_;
  auto dark = notchDarkView_;
  shared_.forceNotchWindowActiveAppearance(window);

  const auto designated = notchGlassDesignatedContentView(glass);
  const bool tree = sameView(window->contentView(), container) && root &&
                    isSuperview(container, surface) && isSuperview(surface, glass) && dark &&
                    isSuperview(surface, dark) && !sameView(designated, container) &&
                    !sameView(designated, root) && foreground &&
                    isSuperview(container, foreground) && isSuperview(foreground, root) &&
                    layerMaskIs(foreground, notchContentMask_);
  if (!tree) return false;

  container->setFrame(notchFullContentFrame(window));
  foreground->setFrame(boundsOf(*container));
  root->setFrame(boundsOf(*foreground));

  if (!layerHasNoMask(container) || !layerHasNoMask(surface) || !layerHasNoMask(glass) ||
      !notchDarkMask_ || !layerMaskIs(dark, notchDarkMask_)) {
    return false;
  }

  bool skipToTarget = false;
  const Rect cb = boundsOf(*container);
  if (boundsOf(*surface).size() != cb.size()) {
    {
      QuietTransaction quiet(p_.services.animation);
      surface->setFrame(cb);
      glass->setFrame(boundsOf(*surface));
      dark->setFrame(boundsOf(*surface));
    }
    if (notchGeometryInitialized_) {
      if (!applyTopNotchGeometrySample(notchCurrentGeometry_)) return false;
    } else {
      skipToTarget = true;
    }
  }

  if (!skipToTarget && notchGeometryInitialized_ && o.layoutOnly) {
    if (morphRunning()) return true;
    if (!applyTopNotchGeometrySample(notchCurrentGeometry_)) return false;
    if (!notchMaterialPathVisible_ && !hideTopNotchMaterialPath()) return false;
    return true;
  }

  const TopNotchGeometry target = topNotchTargetGeometry(o.visualWidth, o.height);
  const bool sameTarget =
      notchGeometryInitialized_ && sameTopNotchGeometry(target, notchTargetGeometry_);
  notchTargetGeometry_ = target;
  notchTargetActive_ = o.active;
  notchBezier_ = o.bezier;

  if (o.active || durationMs > 0) {
    if (notchGeometryInitialized_ && !applyTopNotchGeometrySample(notchCurrentGeometry_))
      return false;
    if (!showTopNotchMaterialPath()) return false;
  }

  if (o.prepareOnly) {
    if (!notchGeometryInitialized_ && !applyTopNotchGeometrySample(topNotchTargetGeometry(
                                          o.startGeometry->width, o.startGeometry->height))) {
      return false;
    }
    notchGeometryInitialized_ = true;
    if (!applyTopNotchGeometrySample(notchCurrentGeometry_)) return false;
    stopNotchMorph();
    notchPreparedTransitionToken_ = o.transitionToken;
    notchPreparedTransitionDurationMs_ = durationMs;
    return true;
  }

  clearPreparedTransition();
  if (notchGeometryInitialized_ && durationMs > 0) {
    if (morphRunning() && sameTarget) return true;
    startNotchMorph(durationMs);
    notchGeometryInitialized_ = true;
    return notchGlassHealthy_;
  }
  stopNotchMorph();
  if (!applyTopNotchGeometrySample(target)) return false;
  notchGeometryInitialized_ = true;
  if (o.active) return notchGlassHealthy_;
  if (!hideTopNotchMaterialPath()) return false;
  return true;
}

int TopNotchSurface::armPreparedNotchLiquidGlass(std::optional<std::int64_t> token) {
  if (!notchGlassHealthy_ || !token) return -1;
  const std::int64_t t = *token;
  if (t > 0 && static_cast<std::uint64_t>(t) == notchPreparedTransitionToken_ &&
      notchPreparedTransitionDurationMs_ > 0) {
    const double duration = notchPreparedTransitionDurationMs_;
    clearPreparedTransition();
    try {
      startNotchMorph(duration);
    } catch (const PlatformException&) {
      markNotchGlassUnhealthy();
      return -1;
    }
    return notchGlassHealthy_ ? 0 : -1;
  }
  return -1;
}

}  // namespace kestrune::lumenframe
