#include "focus/window_at_point.h"

#include <cmath>

#include "focus/geometry.h"
#include "focus/input_map.h"
#include "kestrune/platform/desktop_helpers.h"

namespace kestrune::glintscope {
namespace {

using platform::ScreenRect;
using platform::WindowInfo;

Json notFound(const char* reason) { return Json{{"found", false}, {"reason", reason}}; }

}  // namespace

bool pointInRect(const ScreenRect& r, double x, double y) {
  ScreenRect s = standardized(r);
  return x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height;
}

Json windowAtPoint(platform::WindowList& windows, std::optional<std::int32_t> excludePid, double x,
                   double y) {
  auto list = platform::copyWindowList(windows);
  if (!list) return notFound("window-list-unavailable");
  for (const WindowInfo& entry : *list) {
    if (!entry.layer || *entry.layer != 0) continue;
    auto pid = windowOwnerPid(entry);
    if (!pid) continue;
    auto bounds = platform::windowBounds(entry);
    if (!bounds) continue;
    double width = widthOf(*bounds), height = heightOf(*bounds);
    if (!(width >= kWindowAtPointMinExtent && height >= kWindowAtPointMinExtent)) continue;
    if (!pointInRect(*bounds, x, y)) continue;
    if (excludePid && *pid == *excludePid) continue;
    Json result = Json::object();
    result["found"] = true;
    result["pid"] = *pid;
    result["windowId"] = entry.number.value_or(0);
    result["appName"] = entry.ownerName.value_or("");
    result["title"] = entry.name.value_or("");
    result["x"] = bounds->x;
    result["y"] = bounds->y;
    result["width"] = width;
    result["height"] = height;
    return result;
  }
  return notFound("no-window-at-point");
}

}  // namespace kestrune::glintscope
