// The top-notch surface's installation: the hosted tree built and verified,
// the host's content put back on failure and at uninstall, and the health
// check of the tree.
#include "kestrune/platform/materials.h"
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/glass_views.h"
#include "native/lumenframe/src/top_notch.h"

namespace kestrune::lumenframe {

using platform::PlatformException;
using platform::Rect;
using ViewRef = std::shared_ptr<platform::View>;

namespace {

constexpr double kInstallVisualWidth = 176;
constexpr double kInstallHeight = 4;
constexpr double kInstallCornerRadius = 2;

const char* const kTopologyException = "KestruneNotchInstallTopology";
const char* const kTopologyReason = "Separated glass/content topology was not installed";
const char* const kRestoreFailedLog =
    "[Kestrune notch] Failed to restore Electron content topology";

void removeFromSuperview(const ViewRef& view) {
  if (view) view->removeFromSuperview();
}

}  // namespace

// What one install builds (each possibly not yet made when it raises).
struct TopNotchSurface::Tree {
  ViewRef glass, container, root, dark, surface, foreground;
  std::shared_ptr<platform::GradientLayer> gradient;
  std::shared_ptr<platform::ShapeLayer> darkMask, contentMask;
};

TopNotchSurface::TopNotchSurface(SurfacePlatform& platform, SharedGlass& shared)
    : p_(platform), shared_(shared), notchMorph_(platform) {}

TopNotchSurface::~TopNotchSurface() {
  try {
    stopNotchMorph();
  } catch (...) {
  }
}

bool TopNotchSurface::installNotchLiquidGlass(const ViewRef& handleView) {
  if (!systemAtLeast(p_, kGlassSystem)) return false;
  auto glassClass = p_.runtime.classNamed(platform::kGlassEffectViewClass);
  if (!glassClass || !handleView) return false;
  auto window = handleView->window();
  if (!window || !window->contentView()) return false;

  Tree t;
  auto& [glass, container, root, dark, surface, foreground, gradient, darkMask, contentMask] = t;
  bool replaced = false;
  try {
    stopNotchMorph();
    notchGeometryInitialized_ = false;
    clearPreparedTransition();
    notchGlassHealthy_ = false;

    if (!restoreNotchHostedElectronContent()) return false;
    root = window->contentView();
    if (!root) return false;
    const Rect full = notchFullContentFrame(window);

    removeFromSuperview(notchDarkView_);
    removeFromSuperview(notchGlassView_);
    notchDarkView_.reset();
    notchDarkGradient_.reset();
    notchDarkMask_.reset();
    notchContentMask_.reset();
    notchForegroundView_.reset();
    notchSurfaceView_.reset();
    notchGlassView_.reset();
    notchGlassWindow_.reset();

    glass = shared_.createConfiguredGlassView(glassClass, full);
    if (!glass->respondsToSelector("_setPath:")) return false;

    shared_.forceNotchWindowActiveAppearance(window);
    shared_.installNotchActiveAppearanceObservers();

    auto& animation = p_.services.animation;
    dark = makeLayeredView(p_, full, {.unclippedLayer = true});
    dark->setHidden(true);
    dark->setAutoresizingMask(kWidthAndHeight);
    gradient = animation.createGradientLayer();
    gradient->setFrame(boundsOf(*dark));
    gradient->setAutoresizingMask(kWidthAndHeight);
    gradient->setColors({platform::Color::srgb(0, 0, 0, 1), platform::Color::srgb(0, 0, 0, 1),
                         platform::Color::srgb(0, 0, 0, 0.5)});
    gradient->setLocations({0, 0.53, 1});
    gradient->setStartPoint({0.5, 1});
    gradient->setEndPoint({0.5, 0});
    dark->layer()->addSublayer(gradient);

    container =
        makeLayeredView(p_, full, {.unclippedLayer = true, .autoresizingMask = kWidthAndHeight});
    surface = makeLayeredView(p_, full, {.unclippedLayer = true});
    surface->setHidden(true);
    surface->setAutoresizingMask(platform::kViewNotSizable);
    darkMask = animation.createShapeLayer();
    darkMask->setFrame(dark->layer()->bounds());
    foreground =
        makeLayeredView(p_, full, {.unclippedLayer = true, .autoresizingMask = kWidthAndHeight});
    contentMask = animation.createShapeLayer();
    contentMask->setFrame(foreground->layer()->bounds());
    foreground->layer()->setMask(contentMask);

    {
      const Rect sb = boundsOf(*surface);
      auto path = makePlatformPath(p_.services.paths,
                                   notchSilhouettePath(sb.width, sb.height, kInstallVisualWidth,
                                                       kInstallHeight, kInstallCornerRadius));
      QuietTransaction quiet(animation);
      p_.services.materials.setGlassPath(*glass, path);
      darkMask->setPath(path);
      contentMask->setPath(path);
      dark->layer()->setMask(darkMask);
      const double endY =
          sb.height > 0
              ? notchDarkGradientEndY(notchDarkGradientHeight(kInstallHeight, window), sb.height)
              : 0;
      gradient->setEndPoint({0.5, endY});
    }

    glass->setHidden(false);
    glass->layer()->setOpacity(1);
    glass->setAlphaValue(1);
    window->setContentView(container);
    replaced = true;
    container->setFrame(full);

    surface->addSubview(glass, platform::Ordering::below, nullptr);
    dark->setFrame(boundsOf(*surface));
    surface->addSubview(dark, platform::Ordering::above, glass);
    container->addSubview(surface, platform::Ordering::below, nullptr);
    root->setFrame(boundsOf(*container));
    root->setAutoresizingMask(kWidthAndHeight);
    foreground->addSubview(root);
    container->addSubview(foreground, platform::Ordering::above, surface);

    const auto designated = notchGlassDesignatedContentView(glass);
    const bool verified = sameView(window->contentView(), container) &&
                          !sameView(designated, container) && !sameView(designated, root) &&
                          isSuperview(foreground, root) && isSuperview(container, foreground) &&
                          layerMaskIs(foreground, contentMask) && isSuperview(container, surface) &&
                          isSuperview(surface, glass) && isSuperview(surface, dark) &&
                          layerHasNoMask(glass) && layerHasNoMask(surface) &&
                          layerHasNoMask(container) && layerMaskIs(dark, darkMask);
    if (!verified) throw PlatformException(kTopologyException, kTopologyReason);

    root->setNeedsDisplay(true);
    container->setNeedsDisplay(true);
    glass->setNeedsDisplay(true);
    window->displayIfNeeded();
  } catch (const PlatformException&) {
    const bool restored =
        restoreNotchHostedContentTopology(window, glass, container, root, replaced);
    if (restored) {
      try {
        removeFromSuperview(dark);
        if (glass && !sameView(window->contentView(), glass)) removeFromSuperview(glass);
      } catch (const PlatformException&) {
      }
    } else {
      p_.log(kRestoreFailedLog);
      notchGlassWindow_ = window;
      publish(t, replaced);
    }
    notchGlassHealthy_ = false;
    try {
      shared_.maybeUninstallNotchActiveAppearanceObservers();
    } catch (const PlatformException&) {
    }
    return false;
  }

  notchGlassWindow_ = window;
  publish(t, true);
  notchGlassHealthy_ = true;
  return true;
}

void TopNotchSurface::publish(const Tree& t, bool replaced) {
  notchGlassView_ = t.glass;
  notchElectronContentRoot_ = t.root;
  notchHostedContentView_ = t.container;
  notchSurfaceView_ = t.surface;
  notchForegroundView_ = t.foreground;
  notchContentMask_ = t.contentMask;
  notchWindowContentReplaced_ = replaced;
  notchDarkView_ = t.dark;
  notchDarkGradient_ = t.gradient;
  notchDarkMask_ = t.darkMask;
  notchMaterialPathVisible_ = false;
}

bool TopNotchSurface::restoreNotchHostedContentTopology(
    const std::shared_ptr<platform::Window>& window, const ViewRef& glass, const ViewRef& container,
    const ViewRef& root, bool replaced) {
  if (!root || !window) return true;
  try {
    const auto current = window->contentView();
    const auto designated = notchGlassDesignatedContentView(glass);
    const bool inside = container && root->isDescendantOf(*container);
    if (!replaced) return sameView(current, root);
    if (!sameView(current, container) && !sameView(current, root)) return false;
    if (sameView(current, container)) {
      const platform::Size size = window->frame().size();
      if (inside) root->removeFromSuperview();
      root->setHidden(false);
      root->setAlphaValue(1);
      window->setContentView(root);
      root->setFrame({0, 0, size.width, size.height});
      root->setAutoresizingMask(kWidthAndHeight);
      if (!sameView(window->contentView(), root)) return false;
    }
    return !sameView(designated, container) && !sameView(designated, root);
  } catch (const PlatformException&) {
    return false;
  }
}

bool TopNotchSurface::restoreNotchHostedElectronContent() {
  if (!restoreNotchHostedContentTopology(notchGlassWindow_.lock(), notchGlassView_,
                                         notchHostedContentView_, notchElectronContentRoot_,
                                         notchWindowContentReplaced_)) {
    return false;
  }
  removeFromSuperview(notchSurfaceView_);
  removeFromSuperview(notchForegroundView_);
  notchElectronContentRoot_.reset();
  notchHostedContentView_.reset();
  notchSurfaceView_.reset();
  notchForegroundView_.reset();
  notchContentMask_.reset();
  notchWindowContentReplaced_ = false;
  notchMaterialPathVisible_ = false;
  return true;
}

bool TopNotchSurface::uninstallNotchLiquidGlass() {
  stopNotchMorph();
  notchGeometryInitialized_ = false;
  clearPreparedTransition();
  notchMaterialPathVisible_ = false;
  if (restoreNotchHostedElectronContent()) {
    removeFromSuperview(notchDarkView_);
    notchDarkView_.reset();
    notchDarkGradient_.reset();
    notchDarkMask_.reset();
    removeFromSuperview(notchGlassView_);
    notchGlassView_.reset();
    notchGlassWindow_.reset();
    notchGlassHealthy_ = false;
    shared_.maybeUninstallNotchActiveAppearanceObservers();
    return true;
  }
  markNotchGlassUnhealthy();
  return false;
}

ViewRef TopNotchSurface::notchGlassDesignatedContentView(const ViewRef& view) {
  if (!view || !view->respondsToSelector("contentView")) return nullptr;
  return p_.services.materials.contentView(*view);
}

Rect TopNotchSurface::notchFullContentFrame(const std::shared_ptr<platform::Window>& window) {
  if (!window) return {};
  const platform::Size size = window->frame().size();
  return {0, 0, size.width, size.height};
}

bool TopNotchSurface::contentHosted() {
  auto window = notchGlassWindow_.lock();
  if (!window || !notchGlassView_ || !notchGlassView_->layer()) return false;
  if (!notchSurfaceView_ || !notchSurfaceView_->layer()) return false;
  if (!isSuperview(notchSurfaceView_, notchGlassView_)) return false;
  if (!layerHasNoMask(notchSurfaceView_) || !layerHasNoMask(notchGlassView_)) return false;
  if (!sameView(window->contentView(), notchHostedContentView_)) return false;
  const auto designated = notchGlassDesignatedContentView(notchGlassView_);
  if (sameView(designated, notchHostedContentView_) ||
      sameView(designated, notchElectronContentRoot_))
    return false;
  if (!notchHostedContentView_ || !layerHasNoMask(notchHostedContentView_)) return false;
  if (!isSuperview(notchHostedContentView_, notchSurfaceView_)) return false;
  if (!notchDarkView_ || !isSuperview(notchSurfaceView_, notchDarkView_)) return false;
  if (!notchDarkMask_ || !layerMaskIs(notchDarkView_, notchDarkMask_)) return false;
  if (!notchForegroundView_ || !isSuperview(notchHostedContentView_, notchForegroundView_))
    return false;
  if (!notchContentMask_ || !layerMaskIs(notchForegroundView_, notchContentMask_)) return false;
  return notchElectronContentRoot_ && isSuperview(notchForegroundView_, notchElectronContentRoot_);
}

NotchHealth TopNotchSurface::getNotchLiquidGlassHealth() {
  NotchHealth health;
  health.installed = notchGlassView_ != nullptr;
  try {
    health.contentHosted = contentHosted();
  } catch (const PlatformException&) {
    health.contentHosted = false;
  }
  health.healthy = notchGlassHealthy_ && health.contentHosted;
  return health;
}

}  // namespace kestrune::lumenframe
