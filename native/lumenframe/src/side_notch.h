// The glass surface behind a side notch: the system glass and a dark overlay
// at the back of the window's content view, and the content view's subviews
// moved into a foreground view that can be clipped to the tab's silhouette.
// The tab's geometry is shown at once or morphed on the shared frame clock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "native/lumenframe/src/easing.h"
#include "native/lumenframe/src/glass_common.h"
#include "native/lumenframe/src/notch_geometry.h"

namespace kestrune::lumenframe {

// The options of a sync, read into plain values before any platform work;
// NaN and infinities count as absent.
struct SideNotchSyncOptions {
  SideNotchRequest request;
  bool active = false;
  bool clipContent = true;
  double durationMs = 0;
  GlassBezier bezier;
};

class SideNotchSurface {
 public:
  SideNotchSurface(SurfacePlatform& platform, SharedGlass& shared);
  ~SideNotchSurface();

  bool installSideNotchLiquidGlass(const std::shared_ptr<platform::View>& handleView);
  bool syncSideNotchLiquidGlass(const SideNotchSyncOptions& options);
  bool uninstallSideNotchLiquidGlass();
  bool installed() const { return sideNotchGlassView_ != nullptr; }
  std::shared_ptr<platform::Window> window() const { return sideNotchGlassWindow_.lock(); }

 private:
  void applySideNotchGeometrySample(const SideNotchGeometry& g);
  void startSideNotchMorph(double durationMs);
  void stopSideNotchMorph();
  void tickSideNotchMorph();
  bool restoreSideNotchHostedElectronContent();
  // Takes the glass and dark views out of the window and forgets them.
  void dropGlassAndDark();
  void setAlphas(double alpha);
  void finishMorph();

  SurfacePlatform& p_;
  SharedGlass& shared_;

  std::weak_ptr<platform::Window> sideNotchGlassWindow_;
  std::shared_ptr<platform::View> sideNotchGlassView_;
  std::shared_ptr<platform::View> sideNotchDarkView_;
  std::shared_ptr<platform::ShapeLayer> sideNotchDarkMask_;
  std::shared_ptr<platform::View> sideNotchForegroundView_;
  std::shared_ptr<platform::ShapeLayer> sideNotchContentMask_;
  std::shared_ptr<platform::View> sideNotchHostedContentView_;
  std::vector<std::shared_ptr<platform::View>> sideNotchElectronContentViews_;
  SideNotchGeometry sideNotchTargetGeometry_;
  SideNotchGeometry sideNotchStartGeometry_;
  SideNotchGeometry sideNotchCurrentGeometry_;
  bool sideNotchTargetActive_ = false;
  bool sideNotchTargetClipContent_ = true;
  double sideNotchStartOpacity_ = 0;
  GlassBezier sideNotchBezier_;
  // The morph's display link with its target, or its timer.
  MorphDriver sideNotchMorph_;
  double sideNotchMorphStartedAt_ = 0;
  double sideNotchMorphDuration_ = 0;
  bool sideNotchGeometryInitialized_ = false;
};

}  // namespace kestrune::lumenframe
