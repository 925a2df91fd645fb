// The shared application object (NSApp): whether it is active, activating it,
// its delegate as the addons report it, and its event queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/platform/appkit_geometry.h"

namespace kestrune::platform {

// NSEventType values used here.
enum EventType : int {
  kEventLeftMouseUp = 2,
  kEventRightMouseUp = 4,
  kEventLeftMouseDragged = 6,
  kEventRightMouseDragged = 7,
  kEventApplicationDefined = 15,
  kEventOtherMouseUp = 26,
  kEventOtherMouseDragged = 27,
};

// An event made with otherEventWithType:location:modifierFlags:timestamp:
// windowNumber:context:subtype:data1:data2: (no context).
struct ApplicationEvent {
  int type = kEventApplicationDefined;
  Point location;
  std::uint64_t modifierFlags = 0;
  double timestamp = 0;
  std::int64_t windowNumber = 0;
  int subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual bool isActive() const = 0;
  virtual void activateIgnoringOtherApps(bool ignoreOthers) = 0;
  // The delegate's class name, or nothing when there is no delegate.
  virtual std::optional<std::string> delegateClassName() const = 0;
  // Whether the delegate answers `selector`; false without a delegate.
  virtual bool delegateRespondsToSelector(std::string_view selector) const = 0;
  // postEvent:atStart:.
  virtual void postEvent(const ApplicationEvent& event, bool atStart) = 0;
};

}  // namespace kestrune::platform
