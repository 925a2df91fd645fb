// The window server's rules: which entries a list with given options holds,
// and how activation and raising reorder them.
#include <algorithm>
#include <iterator>

#include "platform/sim/desktop/sim_desktop_state.h"

namespace kestrune::sim {
namespace {

// Hidden applications' windows and minimized windows are off screen whatever
// their entry says.
bool forcedOffScreen(const DesktopState& state, const SimWindowEntry& w) {
  if (w.info.ownerPid) {
    const SimApp* owner = state.findApp(static_cast<std::int32_t>(*w.info.ownerPid));
    if (owner != nullptr && owner->pid == *w.info.ownerPid && owner->hidden) return true;
  }
  if (w.element == 0) return false;
  const SimApp* app = state.findApp(w.elementPid);
  if (app == nullptr) return false;
  auto it = app->elements.find(w.element);
  if (it == app->elements.end()) return false;
  auto m = it->second.attributes.find("AXMinimized");
  return m != it->second.attributes.end() && m->second.asBoolean().value_or(false);
}

struct ListQuery {
  ListQuery(std::uint32_t options, std::uint32_t relativeTo)
      : relativeTo(relativeTo),
        above(options & platform::kWindowListOptionOnScreenAboveWindow),
        below(options & platform::kWindowListOptionOnScreenBelowWindow),
        including(options & platform::kWindowListOptionIncludingWindow),
        onScreenOnly((options & platform::kWindowListOptionOnScreenOnly) || above || below),
        excludeDesktop(options & platform::kWindowListExcludeDesktopElements) {}

  bool relative() const { return relativeTo != 0 && (above || below || including); }

  // Whether the entry at `i` belongs to the list; `anchor` is the index of
  // the entry the list is relative to.
  bool keeps(std::size_t i, bool onScreen, std::optional<std::size_t> anchor) const {
    if (!relative()) return onScreen || !onScreenOnly;
    if (!anchor) return false;
    bool self = i == *anchor;
    bool inRange = (self && including) || (above && i < *anchor) || (below && i > *anchor);
    return inRange && (self || onScreen);
  }

  std::uint32_t relativeTo;
  bool above, below, including, onScreenOnly, excludeDesktop;
};

}  // namespace

std::optional<std::vector<platform::WindowInfo>> DesktopState::windowList(
    std::uint32_t options, std::uint32_t relativeTo) const {
  if (windowListUnavailable) return std::nullopt;
  ListQuery query(options, relativeTo);
  std::optional<std::size_t> anchor;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (relativeTo != 0 && windows[i].info.number == static_cast<std::int64_t>(relativeTo)) {
      anchor = i;
    }
  }
  std::vector<platform::WindowInfo> list;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const SimWindowEntry& w = windows[i];
    bool off = forcedOffScreen(*this, w);
    bool onScreen = w.info.isOnscreen.value_or(true) && !off;
    if (!query.keeps(i, onScreen, anchor)) continue;
    if (query.excludeDesktop && w.desktopElement) continue;
    platform::WindowInfo info = w.info;
    if (off && info.isOnscreen) info.isOnscreen = false;
    list.push_back(std::move(info));
  }
  return list;
}

void DesktopState::bringWindowsForward(std::int32_t pid, std::uint64_t onlyWindow) {
  auto moves = [&](const SimWindowEntry& w) {
    bool owned = w.info.ownerPid && *w.info.ownerPid == pid;
    bool normal = w.info.layer.value_or(0) == 0;
    if (!owned || !normal) return false;
    return onlyWindow == 0 || (w.element == onlyWindow && w.elementPid == pid);
  };
  std::vector<SimWindowEntry> moved, rest;
  for (auto& w : windows) (moves(w) ? moved : rest).push_back(std::move(w));
  // In front of the other normal windows, behind the floating ones.
  auto at = std::find_if(rest.begin(), rest.end(),
                         [](const SimWindowEntry& w) { return w.info.layer.value_or(0) <= 0; });
  rest.insert(at, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  windows = std::move(rest);
}

}  // namespace kestrune::sim
