#include "native/lumenframe/src/notification_plates.h"

#include <algorithm>
#include <cmath>

#include "kestrune/platform/materials.h"
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/notch_geometry.h"

namespace kestrune::lumenframe {

using platform::PlatformException;
using platform::Rect;
using ViewRef = std::shared_ptr<platform::View>;

namespace {

const platform::Color kLightTint = platform::Color::srgb(1, 1, 1, 0.06);
const platform::Color kDarkTint = platform::Color::srgb(0.055, 0.055, 0.065, 0.2);

void setKeyIgnoringRaise(platform::View& view, std::string_view key, const platform::Value& value) {
  try {
    view.setValueForKey(key, value);
  } catch (const PlatformException&) {
  }
}

bool usableCard(const PlateRect& card) {
  return card.isObject && std::isfinite(card.left) && std::isfinite(card.top) &&
         std::isfinite(card.width) && std::isfinite(card.height) && card.width > 0 &&
         card.height > 0;
}

// Finite card values can still meet in an overflow (a card 1e308 down and
// 1e308 tall lies at -infinity): such a plate could never be laid, and no
// infinity may reach a layer.
bool finiteFrame(const Rect& frame) {
  return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width) &&
         std::isfinite(frame.height) && std::isfinite(frame.x + frame.width) &&
         std::isfinite(frame.y + frame.height);
}

}  // namespace

NotificationPlates::~NotificationPlates() {
  try {
    clearNotificationMaterialViews();
  } catch (...) {
  }
}

void NotificationPlates::clearNotificationMaterialViews() {
  if (notificationMaterialViews_) {
    const auto plates = std::move(*notificationMaterialViews_);
    notificationMaterialViews_.reset();
    for (const auto& plate : plates) plate->removeFromSuperview();
  }
  notificationMaterialViews_.reset();
}

bool NotificationPlates::installNotificationMaterials(const ViewRef& handleView) {
  auto window = handleView ? handleView->window() : nullptr;
  if (!window || !window->contentView()) return false;
  clearNotificationMaterialViews();
  notificationMaterialViews_.emplace();
  notificationMaterialWindow_ = window;
  return true;
}

void NotificationPlates::dropAfterRaise() {
  try {
    clearNotificationMaterialViews();
  } catch (const PlatformException&) {
    notificationMaterialViews_.reset();
  }
  notificationMaterialWindow_.reset();
}

bool NotificationPlates::uninstallNotificationMaterials() {
  clearNotificationMaterialViews();
  notificationMaterialWindow_.reset();
  return true;
}

ViewRef NotificationPlates::createPlate(const Rect& frame, double radius, bool glass) {
  if (glass) {
    auto plate =
        p_.windows.createView(p_.runtime.classNamed(platform::kGlassEffectViewClass), frame);
    plate->setWantsLayer(true);
    if (auto layer = plate->layer()) layer->setMasksToBounds(false);
    plate->setAutoresizingMask(platform::kViewNotSizable);
    plate->setHidden(false);
    plate->setAlphaValue(1);
    setKeyIgnoringRaise(*plate, "style", std::int64_t{0});
    setKeyIgnoringRaise(*plate, "cornerRadius", radius);
    setKeyIgnoringRaise(*plate, "effectIsInteractive", false);
    setTintWithFallback(p_, *plate, kLightTint);
    return plate;
  }
  auto plate =
      p_.windows.createView(p_.runtime.classNamed(platform::kVisualEffectViewClass), frame);
  if (auto* effect = plate->asVisualEffectView()) {
    p_.services.materials.setEffect(*effect, platform::kMaterialPopover,
                                    platform::kBlendingBehindWindow, platform::kEffectStateActive);
  }
  p_.services.materials.setAppearance(*plate, platform::kAppearanceAqua);
  plate->setWantsLayer(true);
  if (auto layer = plate->layer()) {
    layer->setCornerRadius(radius);
    layer->setMasksToBounds(true);
  }
  plate->setAutoresizingMask(platform::kViewNotSizable);
  return plate;
}

void NotificationPlates::applyEverySync(platform::View& plate, const Rect& frame, bool glass,
                                        bool dark) {
  plate.setFrame(frame);
  plate.setHidden(false);
  plate.setAlphaValue(1);
  p_.services.materials.setAppearance(
      plate, dark ? platform::kAppearanceDarkAqua : platform::kAppearanceAqua);
  if (glass) setTintWithFallback(p_, plate, dark ? kDarkTint : kLightTint);
  plate.setWantsLayer(true);
}

void NotificationPlates::applyShape(platform::View& plate, const PlateRect& card, bool band,
                                    bool glass) {
  const Rect b = plate.bounds();
  const GlassPath shape = band ? bandPlatePath(b.width, b.height, card.cornerRadius)
                               : fullPlatePath(b.width, b.height, card.cornerRadius);
  auto path = makePlatformPath(p_.services.paths, shape);
  auto layer = plate.layer();
  if (glass) {
    if (layer) {
      layer->setMask(nullptr);
      layer->setCornerRadius(0);
      layer->setMasksToBounds(true);
    }
    setKeyIgnoringRaise(plate, "cornerRadius", 0.0);
    if (band)
      setIntegerWithFallbacks(plate, {"_contentLensing", "contentLensing"},
                              "set_contentLensing:", 0);
    if (plate.respondsToSelector("_setPath:")) {
      QuietTransaction quiet(p_.services.animation);
      p_.services.materials.setGlassPath(plate, path);
    }
    return;
  }
  if (!layer) return;
  layer->setCornerRadius(0);
  layer->setMasksToBounds(true);
  auto mask = p_.services.animation.createShapeLayer();
  mask->setFrame(b);
  mask->setPath(path);
  mask->setFillColor(platform::Color::srgb(1, 1, 1, 1));
  layer->setMask(mask);
}

ViewRef NotificationPlates::boundContentView() {
  auto window = notificationMaterialWindow_.lock();
  return window ? window->contentView() : nullptr;
}

bool NotificationPlates::bound() { return boundContentView() != nullptr; }

bool NotificationPlates::syncNotificationMaterials(const PlateSyncOptions& o) {
  auto content = boundContentView();
  if (!content) return false;
  const std::size_t count = o.active ? std::min(o.rects.size(), kMaxPlates) : 0;
  if (!notificationMaterialViews_) notificationMaterialViews_.emplace();
  // A local list: the platform calls below run no script, but the plates
  // stay held even if the module's list were replaced meanwhile.
  auto& plates = *notificationMaterialViews_;
  while (plates.size() > count) {
    auto last = plates.back();
    plates.pop_back();
    last->removeFromSuperview();
  }
  const double contentHeight = content->bounds().height;
  const bool glassSystem =
      systemAtLeast(p_, kGlassSystem) && p_.runtime.classNamed(platform::kGlassEffectViewClass);
  for (std::size_t i = 0; i < count; ++i) {
    const PlateRect& card = o.rects[i];
    if (!usableCard(card)) continue;  // the plate at i, if any, stays as it was
    const bool band = card.visibleBottomBand && *card.visibleBottomBand > 0;
    const double bandHeight = band ? std::min(*card.visibleBottomBand, card.height) : card.height;
    const Rect frame{card.left, contentHeight - card.top - card.height, card.width, bandHeight};
    if (!finiteFrame(frame)) continue;
    ViewRef plate;
    if (i < plates.size()) {
      plate = plates[i];
      if (plate->superview().get() != content.get()) {
        plate->removeFromSuperview();
        content->addSubview(plate, platform::Ordering::below, nullptr);
      }
    } else {
      plate = createPlate(frame, card.cornerRadius, glassSystem);
      content->addSubview(plate, platform::Ordering::below, nullptr);
      plates.push_back(plate);
    }
    const bool glassPlate = glassSystem && plate->isKindOfClass(platform::kGlassEffectViewClass);
    applyEverySync(*plate, frame, glassPlate, o.darkMode);
    applyShape(*plate, card, band, glassPlate);
  }
  return true;
}

}  // namespace kestrune::lumenframe
