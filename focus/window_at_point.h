// The topmost normal window under a screen point, from the window list alone.
#pragma once

#include <cstdint>
#include <optional>

#include "kestrune/platform/geometry.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/support/json.h"

namespace kestrune::glintscope {

// Windows narrower or lower than this are passed over: they never hide the
// window behind them.
inline constexpr double kWindowAtPointMinExtent = 40.0;

// Minimum edges inside, maximum edges outside, whatever the sign of the
// extents.
bool pointInRect(const platform::ScreenRect& rect, double x, double y);

// "found", and either "reason" or the window's "pid", "windowId", "appName",
// "title", "x", "y", "width", "height".
Json windowAtPoint(platform::WindowList& windows, std::optional<std::int32_t> excludePid, double x,
                   double y);

}  // namespace kestrune::glintscope
