// The small rules behind frontsentry's answers: argument parsing, integer
// conversion of screen numbers, the icon's placement, the browser test and the
// fixed texts of its output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/platform/geometry.h"
#include "kestrune/platform/image_canvas.h"

namespace kestrune::frontsentry {

using Rect = platform::ScreenRect;

// A signed 32-bit decimal: optional "+" or "-", then one or more ASCII digits,
// nothing else.
std::optional<std::int32_t> parsePid(std::string_view text);

// Truncation toward zero. Screen numbers are finite in practice; a NaN gives
// 0 and anything beyond the 64-bit range the nearest end of it.
std::int64_t truncateToInt64(double value);

inline constexpr double kIconPoints = 32.0;

// Where an icon of the given size lands on the square icon canvas: scaled to
// fill it, centred, the overflow left outside the canvas.
platform::ImageRect iconDestination(double width, double height);

// The words whose presence in a lower-cased bundle identifier marks a browser.
bool looksLikeBrowser(std::string_view bundleId);

// {"found":false} or {"found":true,"x":..,"y":..,"width":..,"height":..}
std::string windowBoundsLine(const std::optional<Rect>& bounds);

// "true|none", "false|x,y,width,height", ...
std::string dockSignatureText(bool visible, const std::optional<Rect>& bounds);

}  // namespace kestrune::frontsentry
