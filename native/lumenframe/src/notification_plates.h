// Material plates behind the host's notification cards: up to eight plain
// subviews at the back of one window's content view, one per card rectangle,
// glass from the glass system on, visual-effect views before it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "native/lumenframe/src/glass_common.h"

namespace kestrune::lumenframe {

// One element of "rects", read into plain values before any platform work.
struct PlateRect {
  bool isObject = false;  // other elements are skipped
  double left = 0;        // NaN when missing (the rectangle is then skipped)
  double top = 0;
  double width = 0;
  double height = 0;
  double cornerRadius = 22;
  std::optional<double> visibleBottomBand;
};

struct PlateSyncOptions {
  bool active = true;
  bool darkMode = false;
  std::vector<PlateRect> rects;  // at most the first eight
};

inline constexpr std::size_t kMaxPlates = 8;
inline constexpr double kDefaultCardRadius = 22;

class NotificationPlates {
 public:
  explicit NotificationPlates(SurfacePlatform& platform) : p_(platform) {}
  ~NotificationPlates();

  bool installNotificationMaterials(const std::shared_ptr<platform::View>& handleView);
  // Ends with the binding and the plates dropped when the platform raises.
  void dropAfterRaise();
  // A window is bound, still there, and has a content view.
  bool bound();
  bool syncNotificationMaterials(const PlateSyncOptions& options);
  bool uninstallNotificationMaterials();

 private:
  std::shared_ptr<platform::View> boundContentView();  // null when unbound or gone
  void clearNotificationMaterialViews();
  std::shared_ptr<platform::View> createPlate(const platform::Rect& frame, double radius,
                                              bool glass);
  void applyEverySync(platform::View& plate, const platform::Rect& frame, bool glass, bool dark);
  void applyShape(platform::View& plate, const PlateRect& card, bool band, bool glass);

  SurfacePlatform& p_;
  std::weak_ptr<platform::Window> notificationMaterialWindow_;
  std::optional<std::vector<std::shared_ptr<platform::View>>> notificationMaterialViews_;
};

}  // namespace kestrune::lumenframe
