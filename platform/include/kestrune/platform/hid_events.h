// System-defined input events built and posted at the HID event tap, as the
// hardware media keys produce them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

struct SystemDefinedEventFields {
  int type = 14;  // system-defined
  double x = 0;
  double y = 0;
  std::uint64_t modifierFlags = 0;
  double timestamp = 0;
  std::int64_t windowNumber = 0;
  std::int16_t subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = 0;
};

class HidEvents {
 public:
  struct Event {
    std::uint64_t id;
  };
  struct CgEvent {
    std::uint64_t id;
  };

  virtual ~HidEvents() = default;

  // Nothing when the system cannot make the event.
  virtual std::optional<Event> makeSystemDefinedEvent(const SystemDefinedEventFields& fields) = 0;
  // The event's low-level counterpart, or nothing.
  virtual std::optional<CgEvent> cgEvent(const Event& event) = 0;
  virtual void post(int tap, const CgEvent& event) = 0;
};

inline constexpr int kHidEventTap = 0;

std::unique_ptr<HidEvents> createHidEvents(Backend& backend);

}  // namespace kestrune::platform
