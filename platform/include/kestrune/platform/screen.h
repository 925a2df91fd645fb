// The displays attached to the Mac. Only the main screen is used.
#pragma once

#include <memory>
#include <optional>

#include "kestrune/platform/backend.h"
#include "kestrune/platform/geometry.h"

namespace kestrune::platform {

class Screen {
 public:
  virtual ~Screen() = default;

  // The main screen's frame (its origin as reported, non-negative extents),
  // or nothing when there is no main screen (a headless Mac).
  virtual std::optional<ScreenRect> mainScreenFrame() = 0;
};

std::unique_ptr<Screen> createScreen(Backend& backend);

}  // namespace kestrune::platform
