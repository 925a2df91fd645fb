#include "native/lumenframe/src/side_notch.h"

#include <algorithm>

#include "kestrune/platform/materials.h"
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/glass_views.h"

namespace kestrune::lumenframe {

using platform::PlatformException;
using platform::Rect;
using ViewRef = std::shared_ptr<platform::View>;

namespace {

const platform::Color kSideTint = platform::Color::srgb(0, 0, 0.015, 0.9);
const platform::Color kDarkBackground = platform::Color::srgb(0, 0, 6.0 / 255, 0.95);
const char* const kTopologyException = "KestruneSideNotchInstallTopology";
const char* const kTopologyReason = "Separated side-notch content topology was not installed";

}  // namespace

SideNotchSurface::SideNotchSurface(SurfacePlatform& platform, SharedGlass& shared)
    : p_(platform), shared_(shared), sideNotchMorph_(platform) {}

SideNotchSurface::~SideNotchSurface() {
  try {
    stopSideNotchMorph();
  } catch (...) {
  }
}

// --- installation ---

bool SideNotchSurface::installSideNotchLiquidGlass(const ViewRef& handleView) {
  if (!systemAtLeast(p_, kGlassSystem)) return false;
  auto glassClass = p_.runtime.classNamed(platform::kGlassEffectViewClass);
  if (!glassClass || !handleView) return false;
  auto window = handleView->window();
  if (!window || !window->contentView()) return false;
  stopSideNotchMorph();
  sideNotchGeometryInitialized_ = false;
  try {
    if (!restoreSideNotchHostedElectronContent()) return false;
    auto content = window->contentView();
    dropGlassAndDark();

    const auto subviews = content->subviews();
    if (subviews.empty()) return false;
    const Rect bounds = content->bounds();

    auto glass = shared_.createConfiguredGlassView(glassClass, bounds);
    if (auto layer = glass->layer()) {
      platform::LayerShadow shadow = p_.services.animation.shadow(*layer);
      shadow.color = platform::Color::srgb(1, 1, 1, 1);
      shadow.offset = {0, 0};
      shadow.radius = 2;
      shadow.opacity = 0;
      p_.services.animation.setShadow(*layer, shadow);
    }
    if (!glass->respondsToSelector("_setPath:")) return false;
    setTintWithFallback(p_, *glass, kSideTint);
    setIntegerWithFallbacks(*glass, {"_contentLensing", "contentLensing"},
                            "set_contentLensing:", kContentLensing);
    glass->setHidden(true);
    glass->setAlphaValue(0);

    shared_.forceNotchWindowActiveAppearance(window);
    shared_.installNotchActiveAppearanceObservers();
    sideNotchGlassView_ = glass;
    sideNotchGlassWindow_ = window;

    auto& animation = p_.services.animation;
    auto foreground = makeLayeredView(p_, bounds, {.autoresizingMask = kWidthAndHeight});
    auto contentMask = animation.createShapeLayer();
    contentMask->setFrame(foreground->layer()->bounds());
    foreground->layer()->setMask(contentMask);
    auto dark = makeLayeredView(p_, bounds, {.autoresizingMask = kWidthAndHeight});
    dark->layer()->setBackgroundColor(kDarkBackground);
    dark->setHidden(true);
    dark->setAlphaValue(0);
    auto darkMask = animation.createShapeLayer();
    darkMask->setFrame(dark->layer()->bounds());
    dark->layer()->setMask(darkMask);
    sideNotchForegroundView_ = foreground;
    sideNotchContentMask_ = contentMask;
    sideNotchDarkView_ = dark;
    sideNotchDarkMask_ = darkMask;
    sideNotchElectronContentViews_ = subviews;
    sideNotchHostedContentView_ = content;

    content->addSubview(glass, platform::Ordering::below, nullptr);
    content->addSubview(dark, platform::Ordering::above, glass);
    for (const auto& subview : subviews) foreground->addSubview(subview);
    content->addSubview(foreground, platform::Ordering::above, dark);

    const bool verified = sameView(window->contentView(), content) &&
                          isSuperview(content, foreground) &&
                          layerMaskIs(foreground, contentMask) && isSuperview(content, glass) &&
                          isSuperview(content, dark);
    if (!verified) throw PlatformException(kTopologyException, kTopologyReason);
    return true;
  } catch (const PlatformException&) {
    try {
      if (restoreSideNotchHostedElectronContent()) {
        dropGlassAndDark();
      }
      shared_.maybeUninstallNotchActiveAppearanceObservers();
    } catch (const PlatformException&) {
    }
    return false;
  }
}

bool SideNotchSurface::restoreSideNotchHostedElectronContent() {
  if (sideNotchElectronContentViews_.empty() && !sideNotchForegroundView_) return true;
  auto content = sideNotchHostedContentView_;
  auto foreground = sideNotchForegroundView_;
  for (const auto& subview : sideNotchElectronContentViews_) {
    auto parent = subview->superview();
    if (!sameView(parent, foreground) && !sameView(parent, content)) return false;
  }
  for (const auto& subview : sideNotchElectronContentViews_) {
    if (content && sameView(subview->superview(), foreground)) content->addSubview(subview);
  }
  if (foreground) foreground->removeFromSuperview();
  sideNotchElectronContentViews_.clear();
  sideNotchHostedContentView_.reset();
  sideNotchForegroundView_.reset();
  sideNotchContentMask_.reset();
  return true;
}

void SideNotchSurface::dropGlassAndDark() {
  if (sideNotchGlassView_) sideNotchGlassView_->removeFromSuperview();
  if (sideNotchDarkView_) sideNotchDarkView_->removeFromSuperview();
  sideNotchGlassView_.reset();
  sideNotchGlassWindow_.reset();
  sideNotchDarkView_.reset();
  sideNotchDarkMask_.reset();
}

bool SideNotchSurface::uninstallSideNotchLiquidGlass() {
  stopSideNotchMorph();
  sideNotchGeometryInitialized_ = false;
  if (!restoreSideNotchHostedElectronContent()) return false;
  if (sideNotchGlassView_) sideNotchGlassView_->removeFromSuperview();
  sideNotchGlassView_.reset();
  sideNotchGlassWindow_.reset();
  shared_.maybeUninstallNotchActiveAppearanceObservers();
  if (sideNotchDarkView_) sideNotchDarkView_->removeFromSuperview();
  sideNotchDarkView_.reset();
  sideNotchDarkMask_.reset();
  return true;
}

// --- geometry ---

void SideNotchSurface::applySideNotchGeometrySample(const SideNotchGeometry& g) {
  auto window = sideNotchGlassWindow_.lock();
  auto glass = sideNotchGlassView_;
  auto content = window ? window->contentView() : nullptr;
  auto glassLayer = glass ? glass->layer() : nullptr;
  auto contentMask = sideNotchContentMask_;
  if (!window || !glass || !content || !glassLayer || !contentMask) return;
  auto darkMask = sideNotchDarkMask_;
  auto dark = sideNotchDarkView_;
  auto foreground = sideNotchForegroundView_;
  const GlassPath shape = sideNotchPath(g, content->bounds().height);
  if (!allFinite(shape)) return;
  if (glass->respondsToSelector("_setPath:")) {
    auto path = makePlatformPath(p_.services.paths, shape);
    QuietTransaction quiet(p_.services.animation);
    p_.services.materials.setGlassPath(*glass, path);
    platform::LayerShadow shadow = p_.services.animation.shadow(*glassLayer);
    shadow.path = path;
    shadow.opacity = sideNotchShadowOpacity(std::max(0.0, g.width));
    p_.services.animation.setShadow(*glassLayer, shadow);
    if (darkMask && dark && dark->layer()) {
      darkMask->setFrame(dark->layer()->bounds());
      darkMask->setPath(path);
    }
    if (foreground && foreground->layer()) contentMask->setFrame(foreground->layer()->bounds());
    contentMask->setPath(path);
  }
  sideNotchCurrentGeometry_ = g;
}

void SideNotchSurface::setAlphas(double alpha) {
  if (sideNotchGlassView_) sideNotchGlassView_->setAlphaValue(alpha);
  if (sideNotchDarkView_) sideNotchDarkView_->setAlphaValue(alpha);
}

// --- sync ---

bool SideNotchSurface::syncSideNotchLiquidGlass(const SideNotchSyncOptions& o) {
  if (!sideNotchGlassView_) return false;
  auto window = sideNotchGlassWindow_.lock();
  auto content = window ? window->contentView() : nullptr;
  auto glass = sideNotchGlassView_;
  auto dark = sideNotchDarkView_;
  auto foreground = sideNotchForegroundView_;
  if (!window || !content || !sameView(content, sideNotchHostedContentView_) || !foreground ||
      !isSuperview(content, foreground) || !glass->layer()) {
    return false;
  }
  shared_.forceNotchWindowActiveAppearance(window);

  if (!isSuperview(content, glass)) {
    glass->removeFromSuperview();
    content->addSubview(glass, platform::Ordering::below, nullptr);
  }
  if (glass->layer()->mask()) glass->layer()->setMask(nullptr);
  if (dark && !isSuperview(content, dark))
    content->addSubview(dark, platform::Ordering::above, glass);

  const bool clip =
      o.clipContent && (o.active || (o.request.width <= 0 && glass->alphaValue() > 0));
  std::shared_ptr<platform::Layer> desired;
  if (clip) desired = sideNotchContentMask_;
  if (auto layer = foreground->layer(); layer && layer->mask() != desired) {
    QuietTransaction quiet(p_.services.animation);
    layer->setMask(desired);
  }

  const SideNotchGeometry g = sideNotchGeometry(o.request);
  const bool sameTarget = sideNotchGeometryInitialized_ &&
                          sideNotchGeometryEqual(g, sideNotchTargetGeometry_) &&
                          sideNotchTargetActive_ == o.active;
  const bool clipChanged = sideNotchTargetClipContent_ != o.clipContent;
  sideNotchTargetClipContent_ = o.clipContent;
  const bool running = sideNotchMorph_.running();
  if (sameTarget && running && (o.durationMs > 0 || clipChanged)) return true;

  sideNotchTargetGeometry_ = g;
  sideNotchTargetActive_ = o.active;
  sideNotchStartOpacity_ =
      sideNotchGeometryInitialized_ && o.active && sideNotchCurrentGeometry_.width <= 0
          ? 1
          : glass->alphaValue();
  sideNotchBezier_ = o.bezier;
  glass->setHidden(false);

  if (o.durationMs > 0 && sideNotchGeometryInitialized_) {
    if (dark) dark->setHidden(false);
    setAlphas(sideNotchStartOpacity_);
    startSideNotchMorph(o.durationMs);
  } else {
    stopSideNotchMorph();
    applySideNotchGeometrySample(g);
    if (!o.active) {
      if (dark) dark->setHidden(true);
      glass->setHidden(true);
    }
    setAlphas(o.active ? 1 : 0);
  }
  sideNotchGeometryInitialized_ = true;
  return true;
}

// --- the morph ---

void SideNotchSurface::startSideNotchMorph(double durationMs) {
  stopSideNotchMorph();
  sideNotchStartGeometry_ = sideNotchCurrentGeometry_;
  sideNotchMorphStartedAt_ = p_.services.animation.mediaTime();
  sideNotchMorphDuration_ = morphDurationSeconds(durationMs);
  if (!(sideNotchMorphDuration_ > 0)) {
    // Too short for a frame: the end state at once rather than never.
    applySideNotchGeometrySample(sideNotchTargetGeometry_);
    finishMorph();
    return;
  }
  sideNotchMorph_.start(
      sideNotchGlassWindow_.lock(), [this] { tickSideNotchMorph(); },
      [this] { stopSideNotchMorph(); });
  // On a timer the first frame comes at once.
  if (sideNotchMorph_.usesTimer()) tickSideNotchMorph();
}

void SideNotchSurface::stopSideNotchMorph() { sideNotchMorph_.stop(); }

void SideNotchSurface::finishMorph() {
  stopSideNotchMorph();
  if (!sideNotchTargetActive_) {
    if (sideNotchGlassView_) sideNotchGlassView_->setHidden(true);
    if (sideNotchDarkView_) sideNotchDarkView_->setHidden(true);
    setAlphas(0);
  } else {
    setAlphas(1);
  }
}

void SideNotchSurface::tickSideNotchMorph() {
  if (!sideNotchMorph_.running() || !(sideNotchMorphDuration_ > 0)) return;
  // The driver, its target and the views stay alive for the whole frame.
  const auto hold = sideNotchMorph_.hold();
  auto glass = sideNotchGlassView_;
  auto dark = sideNotchDarkView_;
  const double p = morphProgress(p_.services.animation.mediaTime() - sideNotchMorphStartedAt_,
                                 sideNotchMorphDuration_);
  const bool last = p >= 1;
  const double e = last ? 1 : glassBezierProgress(p, sideNotchBezier_);
  try {
    applySideNotchGeometrySample(
        last ? sideNotchTargetGeometry_
             : sideNotchMorphSample(sideNotchStartGeometry_, sideNotchTargetGeometry_, e));
    double end = 1;
    if (!sideNotchTargetActive_)
      end = sideNotchTargetGeometry_.width <= 0 ? sideNotchStartOpacity_ : 0;
    setAlphas(interpolate(sideNotchStartOpacity_, end, e));
  } catch (const PlatformException&) {
    // The last frame ends the morph whatever happens to it.
    if (last) stopSideNotchMorph();
    throw;
  }
  if (last) {
    stopSideNotchMorph();
    if (!sideNotchTargetActive_) {
      if (glass) glass->setHidden(true);
      if (dark) dark->setHidden(true);
      setAlphas(0);
    }
  }
}

}  // namespace kestrune::lumenframe
