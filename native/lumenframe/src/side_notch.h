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
  bool installed() const { return gSideNotchGlassView != nullptr; }
  std::shared_ptr<platform::Window> window() const { return gSideNotchGlassWindow.lock(); }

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

  std::weak_ptr<platform::Window> gSideNotchGlassWindow;
  std::shared_ptr<platform::View> gSideNotchGlassView;
  std::shared_ptr<platform::View> gSideNotchDarkView;
  std::shared_ptr<platform::ShapeLayer> gSideNotchDarkMask;
  std::shared_ptr<platform::View> gSideNotchForegroundView;
  std::shared_ptr<platform::ShapeLayer> gSideNotchContentMask;
  std::shared_ptr<platform::View> gSideNotchHostedContentView;
  std::vector<std::shared_ptr<platform::View>> gSideNotchElectronContentViews;
  SideNotchGeometry gSideNotchTargetGeometry;
  SideNotchGeometry gSideNotchStartGeometry;
  SideNotchGeometry gSideNotchCurrentGeometry;
  bool gSideNotchTargetActive = false;
  bool gSideNotchTargetClipContent = true;
  double gSideNotchStartOpacity = 0;
  GlassBezier gSideNotchBezier;
  // The morph's display link with its target, or its timer.
  MorphDriver gSideNotchMorph;
  double gSideNotchMorphStartedAt = 0;
  double gSideNotchMorphDuration = 0;
  bool gSideNotchGeometryInitialized = false;
};

}  // namespace kestrune::lumenframe
