// The window server's list of windows, front to back. Every key of an entry
// is optional: the system leaves out what it does not know, and readers must
// treat a missing key as absent rather than as zero.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

// List options, with the window server's numeric values; combine with |.
enum WindowListOption : std::uint32_t {
  kWindowListOptionAll = 0,
  kWindowListOptionOnScreenOnly = 1 << 0,
  kWindowListOptionOnScreenAboveWindow = 1 << 1,
  kWindowListOptionOnScreenBelowWindow = 1 << 2,
  kWindowListOptionIncludingWindow = 1 << 3,
  kWindowListExcludeDesktopElements = 1 << 4,
};

// "relative to no window".
inline constexpr std::uint32_t kNullWindowId = 0;

// The bounds dictionary of an entry; each of its four keys may be missing.
struct WindowBoundsInfo {
  std::optional<double> x;       // "X"
  std::optional<double> y;       // "Y"
  std::optional<double> width;   // "Width"
  std::optional<double> height;  // "Height"
};

struct WindowInfo {
  std::optional<std::int64_t> number;    // window number
  std::optional<std::int64_t> ownerPid;  // may lie outside the 32-bit range
  std::optional<std::string> ownerName;
  std::optional<std::int64_t> layer;  // 0 for normal windows, 20 for the Dock, ...
  std::optional<WindowBoundsInfo> bounds;
  std::optional<std::string> name;  // window title; often withheld
  std::optional<bool> isOnscreen;
  std::optional<double> alpha;
  std::optional<std::int64_t> sharingState;
};

class WindowList {
 public:
  virtual ~WindowList() = default;

  // The entries selected by `options` (WindowListOption bits), front to back;
  // nothing when the window server cannot give a list. Thread-safe.
  virtual std::optional<std::vector<WindowInfo>> copyWindowList(std::uint32_t options,
                                                                std::uint32_t relativeToWindow) = 0;
};

std::unique_ptr<WindowList> createWindowList(Backend& backend);

}  // namespace kestrune::platform
