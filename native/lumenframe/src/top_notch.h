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
  bool installed() const { return notchGlassView_ != nullptr; }
  bool syncNotchLiquidGlass(const TopNotchSyncOptions& options);
  int armPreparedNotchLiquidGlass(std::optional<std::int64_t> token);
  std::shared_ptr<platform::Window> window() const { return notchGlassWindow_.lock(); }
  bool morphRunning() const { return notchMorph_.running(); }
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

  std::weak_ptr<platform::Window> notchGlassWindow_;
  std::shared_ptr<platform::View> notchGlassView_;
  std::shared_ptr<platform::View> notchSurfaceView_;
  std::shared_ptr<platform::View> notchDarkView_;
  std::shared_ptr<platform::GradientLayer> notchDarkGradient_;
  std::shared_ptr<platform::ShapeLayer> notchDarkMask_;
  std::shared_ptr<platform::View> notchForegroundView_;
  std::shared_ptr<platform::ShapeLayer> notchContentMask_;
  std::shared_ptr<platform::View> notchElectronContentRoot_;
  std::shared_ptr<platform::View> notchHostedContentView_;
  bool notchWindowContentReplaced_ = false;
  bool notchGlassHealthy_ = false;
  bool notchMaterialPathVisible_ = false;
  bool notchGeometryInitialized_ = false;

  TopNotchGeometry notchTargetGeometry_;
  TopNotchGeometry notchStartGeometry_;
  TopNotchGeometry notchCurrentGeometry_;
  bool notchTargetActive_ = false;
  GlassBezier notchBezier_;
  // The morph's display link with its target, or its timer.
  MorphDriver notchMorph_;
  double notchMorphStartedAt_ = 0;
  double notchMorphDuration_ = 0;
  std::uint64_t notchPreparedTransitionToken_ = 0;
  double notchPreparedTransitionDurationMs_ = 0;
};

}  // namespace kestrune::lumenframe
