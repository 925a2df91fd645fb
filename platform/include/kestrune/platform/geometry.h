// Rectangles in global screen points, origin at the top left of the main
// display, as the accessibility interface, the window list and the main
// screen report them.
#pragma once

namespace kestrune::platform {

struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace kestrune::platform
