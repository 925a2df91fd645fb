// The glass surface behind the top notch: a view tree that hosts the host's
// content view inside a container of ours, with the system glass, a dark
// gradient overlay and two masks shaped as the notch silhouette; its health
// check; and the silhouette's geometry, shown at once or morphed frame by
// frame on the window's display link (or a timer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "native/lumenframe/src/easing.h"
#include "native/lumenframe/src/glass_common.h"
#include "native/lumenframe/src/notch_geometry.h"

namespace kestrune::lumenframe {

// The options of a sync, read into plain values before any platform work.
struct TopNotchSyncOptions {
  double visualWidth = 0;  // ToNumber; NaN and infinities count as absent (0)
  double height = 0;
  bool visualWidthIsNumber = false;  // of type number, finite and above 0
  bool heightIsNumber = false;
  bool active = false;
  bool layoutOnly = false;
  bool prepareOnly = false;
  std::uint64_t transitionToken = 0;
  std::optional<double> durationMs;             // only when of type number and finite
  bool durationGivenButUnusable = false;        // a number, but NaN or an infinity
  std::optional<platform::Size> startGeometry;  // both of type number
  GlassBezier bezier;
};

struct NotchHealth {
  bool installed = false;
  bool healthy = false;
  bool contentHosted = false;
};

class TopNotchSurface {
 public:
  TopNotchSurface(SurfacePlatform& platform, SharedGlass& shared);
  ~TopNotchSurface();

  bool installNotchLiquidGlass(const std::shared_ptr<platform::View>& handleView);
  bool uninstallNotchLiquidGlass();
  NotchHealth getNotchLiquidGlassHealth();
  bool installed() const { return gNotchGlassView != nullptr; }
  bool syncNotchLiquidGlass(const TopNotchSyncOptions& options);
  int armPreparedNotchLiquidGlass(std::optional<std::int64_t> token);
  std::shared_ptr<platform::Window> window() const { return gNotchGlassWindow.lock(); }
  bool morphRunning() const { return gNotchMorph.running(); }
  void markNotchGlassUnhealthy();

 private:
  bool restoreNotchHostedElectronContent();
  bool restoreNotchHostedContentTopology(const std::shared_ptr<platform::Window>& window,
                                         const std::shared_ptr<platform::View>& glass,
                                         const std::shared_ptr<platform::View>& container,
                                         const std::shared_ptr<platform::View>& root,
                                         bool replaced);
  std::shared_ptr<platform::View> notchGlassDesignatedContentView(
      const std::shared_ptr<platform::View>& view);
  platform::Rect notchFullContentFrame(const std::shared_ptr<platform::Window>& window);
  bool contentHosted();

  double notchDarkGradientHeight(double h, const std::shared_ptr<platform::Window>& window);
  bool applyTopNotchGeometrySample(const TopNotchGeometry& g);
  bool showTopNotchMaterialPath();
  bool hideTopNotchMaterialPath();
  void startNotchMorph(double durationMs);
  void stopNotchMorph();
  void tickNotchMorph();
  bool endMorphAtOnce();
  void clearPreparedTransition();
  struct Tree;
  void publish(const Tree& tree, bool replaced);

  SurfacePlatform& p_;
  SharedGlass& shared_;

  std::weak_ptr<platform::Window> gNotchGlassWindow;
  std::shared_ptr<platform::View> gNotchGlassView;
  std::shared_ptr<platform::View> gNotchSurfaceView;
  std::shared_ptr<platform::View> gNotchDarkView;
  std::shared_ptr<platform::GradientLayer> gNotchDarkGradient;
  std::shared_ptr<platform::ShapeLayer> gNotchDarkMask;
  std::shared_ptr<platform::View> gNotchForegroundView;
  std::shared_ptr<platform::ShapeLayer> gNotchContentMask;
  std::shared_ptr<platform::View> gNotchElectronContentRoot;
  std::shared_ptr<platform::View> gNotchHostedContentView;
  bool gNotchWindowContentReplaced = false;
  bool gNotchGlassHealthy = false;
  bool gNotchMaterialPathVisible = false;
  bool gNotchGeometryInitialized = false;

  TopNotchGeometry gNotchTargetGeometry;
  TopNotchGeometry gNotchStartGeometry;
  TopNotchGeometry gNotchCurrentGeometry;
  bool gNotchTargetActive = false;
  GlassBezier gNotchBezier;
  // The morph's display link with its target, or its timer.
  MorphDriver gNotchMorph;
  double gNotchMorphStartedAt = 0;
  double gNotchMorphDuration = 0;
  std::uint64_t gNotchPreparedTransitionToken = 0;
  double gNotchPreparedTransitionDurationMs = 0;
};

}  // namespace kestrune::lumenframe
