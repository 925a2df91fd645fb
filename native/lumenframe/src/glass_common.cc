#include "native/lumenframe/src/glass_common.h"

#include <chrono>

#include "kestrune/platform/notifications.h"
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/notch_geometry.h"

namespace kestrune::lumenframe {

using platform::PlatformException;

const char kKestruneActiveAppearanceRequested = 0;
const char kKestruneActiveAppearanceGetter = 0;
const char kKestrunePrivateActiveAppearanceGetter = 0;

namespace {

constexpr auto kReassertSoon = std::chrono::milliseconds(150);
constexpr auto kReassertLater = std::chrono::milliseconds(500);
constexpr std::int64_t kGlassVariant = 11;
const platform::Color kGlassTint = platform::Color::srgb(0, 0, 0.02, 0.18);

platform::Point point(PathPoint p) { return {p.x, p.y}; }

bool truthy(const platform::Value& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  return false;
}

}  // namespace

bool systemAtLeast(const SurfacePlatform& p, int major) {
  return p.processInfo.isOperatingSystemAtLeast({major, 0, 0});
}

platform::Rect boundsOf(const platform::View& view) { return view.bounds(); }

platform::PathRef makePlatformPath(platform::Paths& paths, const GlassPath& path) {
  if (path.size() == 1 && path[0].kind == PathCommand::Kind::rect) {
    const auto& c = path[0];
    return paths.createPathWithRect({c.to.x, c.to.y, c.size.width, c.size.height});
  }
  if (path.size() == 1 && path[0].kind == PathCommand::Kind::roundedRect) {
    const auto& c = path[0];
    return paths.createPathWithRoundedRect({c.to.x, c.to.y, c.size.width, c.size.height}, c.radius,
                                           c.radius);
  }
  auto out = paths.createMutablePath();
  for (const PathCommand& c : path) {
    switch (c.kind) {
      case PathCommand::Kind::move:
        out->moveTo(point(c.to));
        break;
      case PathCommand::Kind::line:
        out->addLineTo(point(c.to));
        break;
      case PathCommand::Kind::curve:
        out->addCurveTo(point(c.control1), point(c.control2), point(c.to));
        break;
      case PathCommand::Kind::arc:
        out->addArc(point(c.centre), c.radius, c.startAngle, c.endAngle, c.clockwise);
        break;
      case PathCommand::Kind::close:
        out->closeSubpath();
        break;
      case PathCommand::Kind::rect:
      case PathCommand::Kind::roundedRect:
        break;  // only ever a path of their own (above)
    }
  }
  return out;
}

QuietTransaction::QuietTransaction(platform::CoreAnimation& animation) : animation_(animation) {
  animation_.beginTransaction();
  try {
    animation_.setDisableActions(true);
  } catch (...) {
    animation_.commitTransaction();
    throw;
  }
}

QuietTransaction::~QuietTransaction() {
  try {
    animation_.commitTransaction();
  } catch (const PlatformException&) {
    // A commit that raises has nothing left to undo.
  }
}

bool setIntegerWithFallbacks(platform::View& view, std::initializer_list<std::string_view> keys,
                             std::string_view selector, std::int64_t value) {
  for (std::string_view key : keys) {
    try {
      view.setValueForKey(key, value);
      return true;
    } catch (const PlatformException&) {
    }
  }
  if (!selector.empty() && view.respondsToSelector(selector)) {
    const platform::Value argument = value;
    view.invoke(selector, std::span<const platform::Value>(&argument, 1));
    return true;
  }
  return false;
}

void setTintWithFallback(const SurfacePlatform& p, platform::View& view,
                         const platform::Color& tint) {
  try {
    p.services.materials.setColorForKey(view, "tintColor", tint);
  } catch (const PlatformException&) {
    if (view.respondsToSelector("setTintColor:")) p.services.materials.setTintColor(view, tint);
  }
}

double glassFrameIntervalForWindow(const SurfacePlatform& p,
                                   const std::shared_ptr<platform::Window>& window) {
  auto screen = window ? window->screen() : nullptr;
  if (!screen) screen = p.windows.mainScreen();
  std::optional<long long> fps;
  if (screen) {
    if (auto reported = screen->maximumFramesPerSecond()) fps = *reported;
  }
  return glassFrameInterval(fps);
}

namespace {

constexpr int kDisplayLinkSystem = 14;

// The display link's target: the link holds it, and it runs one frame inside
// a guard.
struct MorphTarget {
  std::function<void()> frame;
  std::function<void()> onRaise;
  void displayLinkDidFire() {
    try {
      frame();
    } catch (const PlatformException&) {
      onRaise();
    }
  }
};

}  // namespace

MorphDriver::~MorphDriver() {
  try {
    stop();
  } catch (...) {
  }
}

void MorphDriver::start(const std::shared_ptr<platform::Window>& window,
                        std::function<void()> frame, std::function<void()> onRaise) {
  stop();
  auto target = std::make_shared<MorphTarget>(MorphTarget{std::move(frame), std::move(onRaise)});
  if (window && systemAtLeast(p_, kDisplayLinkSystem)) {
    auto link = p_.services.frames.displayLink(*window, [target] { target->displayLinkDidFire(); });
    if (link) {
      morphDisplayLinkTarget_ = target;
      morphDisplayLink_ = link;
      link->addToMainRunLoop();
      return;
    }
  }
  morphTimer_ = p_.services.frames.scheduleRepeatingTimer(
      glassFrameIntervalForWindow(p_, window), [target] { target->displayLinkDidFire(); });
}

void MorphDriver::stop() {
  if (auto link = std::move(morphDisplayLink_)) link->invalidate();
  morphDisplayLink_.reset();
  morphDisplayLinkTarget_.reset();
  if (auto timer = std::move(morphTimer_)) timer->invalidate();
  morphTimer_.reset();
}

SharedGlass::SharedGlass(
    SurfacePlatform& platform,
    std::function<std::vector<std::shared_ptr<platform::Window>>()> notchWindows,
    std::function<bool()> anyGlass)
    : p_(platform),
      notchWindows_(std::move(notchWindows)),
      anyGlass_(std::move(anyGlass)),
      self_(std::make_shared<SharedGlass*>(this)) {}

SharedGlass::~SharedGlass() {
  try {
    removeObservers();
  } catch (...) {
  }
}

std::shared_ptr<platform::View> SharedGlass::createConfiguredGlassView(
    const std::shared_ptr<platform::RuntimeClass>& cls, const platform::Rect& frame) {
  auto view = p_.windows.createView(cls, frame);
  view->setWantsLayer(true);
  if (auto layer = view->layer()) layer->setMasksToBounds(false);
  view->setHidden(true);
  view->setAlphaValue(0);
  view->setAutoresizingMask(kWidthAndHeight);
  setIntegerWithFallbacks(*view, {"style"}, "", 0);
  setTintWithFallback(p_, *view, kGlassTint);
  if (view->respondsToSelector("set_variant:")) {
    const platform::Value variant = kGlassVariant;
    view->invoke("set_variant:", std::span<const platform::Value>(&variant, 1));
  }
  setIntegerWithFallbacks(*view, {"_contentLensing", "contentLensing"},
                          "set_contentLensing:", kContentLensing);
  return view;
}

void SharedGlass::forceNotchWindowActiveAppearance(
    const std::shared_ptr<platform::Window>& window) {
  if (!window) return;
  window->setAssociatedObject(&kKestruneActiveAppearanceRequested, true);
  auto cls = window->runtimeClass();
  installNotchActiveAppearanceGetter(cls, "hasActiveAppearance", &kKestruneActiveAppearanceGetter);
  installNotchActiveAppearanceGetter(cls, "_hasActiveAppearance",
                                     &kKestrunePrivateActiveAppearanceGetter);
  if (window->respondsToSelector("_setHasActiveAppearance:")) {
    const platform::Value yes = true;
    window->invoke("_setHasActiveAppearance:", std::span<const platform::Value>(&yes, 1));
  }
}

void SharedGlass::installNotchActiveAppearanceGetter(
    const std::shared_ptr<platform::RuntimeClass>& cls, std::string_view selector,
    const void* key) {
  if (!cls) return;
  const auto method = cls->instanceMethod(selector);
  platform::ImplementationRef current = method ? method->implementation : nullptr;
  for (auto c = cls; c; c = c->superclass()) {
    const platform::Value stored = c->associatedObject(key);
    if (auto* imp = std::get_if<platform::ImplementationRef>(&stored); imp && *imp == current)
      return;
  }
  std::string name(selector);
  auto replacement = std::make_shared<const platform::Implementation>(
      "kestruneActiveAppearance", [current, name](platform::Object& self, std::string_view) {
        if (truthy(self.associatedObject(&kKestruneActiveAppearanceRequested))) return true;
        return current ? current->call(self, name) : false;
      });
  const std::string encoding = method ? method->typeEncoding : "B@:";
  if (!cls->addMethod(selector, replacement, encoding))
    cls->replaceMethod(selector, replacement, encoding);
  cls->setAssociatedObject(key, platform::ImplementationRef(replacement));
}

void SharedGlass::forceBoth() {
  for (const auto& window : notchWindows_()) forceNotchWindowActiveAppearance(window);
}

void SharedGlass::onActivationChange() {
  try {
    forceBoth();
  } catch (const PlatformException&) {
    // The next activation change tries again.
  }
  std::weak_ptr<SharedGlass*> weak = self_;
  auto reassert = [weak] {
    if (auto self = weak.lock()) {
      try {
        (*self)->forceBoth();
      } catch (const PlatformException&) {
      }
    }
  };
  p_.mainQueue.postAfter(kReassertSoon, reassert);
  p_.mainQueue.postAfter(kReassertLater, reassert);
}

void SharedGlass::installNotchActiveAppearanceObservers() {
  if (notchSpaceObserver_ || notchAppResignObserver_ || notchAppBecomeObserver_) return;
  std::weak_ptr<SharedGlass*> weak = self_;
  auto handler = [weak] {
    if (auto self = weak.lock()) (*self)->onActivationChange();
  };
  auto& centers = p_.services.notifications;
  notchSpaceObserver_ =
      centers.workspaceCenter().addObserver(platform::kActiveSpaceDidChangeNotification, handler);
  notchAppResignObserver_ = centers.defaultCenter().addObserver(
      platform::kApplicationDidResignActiveNotification, handler);
  notchAppBecomeObserver_ = centers.defaultCenter().addObserver(
      platform::kApplicationDidBecomeActiveNotification, handler);
}

void SharedGlass::maybeUninstallNotchActiveAppearanceObservers() {
  if (anyGlass_()) return;
  removeObservers();
}

void SharedGlass::removeObservers() {
  auto& centers = p_.services.notifications;
  if (notchAppResignObserver_) centers.defaultCenter().removeObserver(notchAppResignObserver_);
  notchAppResignObserver_.reset();
  if (notchAppBecomeObserver_) centers.defaultCenter().removeObserver(notchAppBecomeObserver_);
  notchAppBecomeObserver_.reset();
  if (notchSpaceObserver_) centers.workspaceCenter().removeObserver(notchSpaceObserver_);
  notchSpaceObserver_.reset();
}

}  // namespace kestrune::lumenframe
