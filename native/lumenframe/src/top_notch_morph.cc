// The top-notch surface's morph: from the current geometry to the target,
// one sample a frame on the window's display link or a timer.
#include "native/lumenframe/src/top_notch.h"

namespace kestrune::lumenframe {

void TopNotchSurface::startNotchMorph(double durationMs) {
  stopNotchMorph();
  notchStartGeometry_ = notchCurrentGeometry_;
  notchMorphStartedAt_ = p_.services.animation.mediaTime();
  notchMorphDuration_ = morphDurationSeconds(durationMs);
  if (!(notchMorphDuration_ > 0)) {
    // Too short to run a single frame: the target is shown at once rather
    // than never.
    endMorphAtOnce();
    return;
  }
  notchMorph_.start(
      notchGlassWindow_.lock(), [this] { tickNotchMorph(); },
      [this] { markNotchGlassUnhealthy(); });
}

void TopNotchSurface::stopNotchMorph() { notchMorph_.stop(); }

bool TopNotchSurface::endMorphAtOnce() {
  const bool ok = applyTopNotchGeometrySample(notchTargetGeometry_);
  stopNotchMorph();
  if (!notchTargetActive_) {
    hideTopNotchMaterialPath();
  } else if (!notchGlassHealthy_) {
    markNotchGlassUnhealthy();
  }
  return ok;
}

void TopNotchSurface::tickNotchMorph() {
  if (!notchMorph_.running() || !(notchMorphDuration_ > 0)) return;
  const auto hold = notchMorph_.hold();
  const double p =
      morphProgress(p_.services.animation.mediaTime() - notchMorphStartedAt_, notchMorphDuration_);
  if (p >= 1) {
    // The last frame ends the morph even when it cannot be applied.
    endMorphAtOnce();
    return;
  }
  applyTopNotchGeometrySample(
      topNotchMorphSample(notchStartGeometry_, notchTargetGeometry_, p, notchBezier_));
}

}  // namespace kestrune::lumenframe
