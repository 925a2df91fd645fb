#include <string>
#include <vector>

#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/notch_drop_monitors.h"
#include "native/lumenframe/src/notch_drop_pasteboard.h"
#include "native/lumenframe/src/notch_drop_reports.h"

namespace kestrune::lumenframe {

namespace {

void handleNotchDragMonitorEvent(DropState& state, const platform::MonitoredEvent& event) {
  if (!state.notchFileDropPanel) return;
  try {
    auto pasteboard = dragPasteboard(state);
    if (!pasteboard || !pasteboardLooksLikeFileDrag(*pasteboard)) {
      leave(state);
      return;
    }
    std::int64_t count = pasteboard->changeCount();
    bool in = platform::pointInRect(state.module.appkit.dragAndDrop.mouseLocation(),
                                    notchDropActivationFrameInScreen(state));
    bool drag = event.type == platform::kEventLeftMouseDragged ||
                event.type == platform::kEventRightMouseDragged ||
                event.type == platform::kEventOtherMouseDragged;
    bool up = event.type == platform::kEventLeftMouseUp ||
              event.type == platform::kEventRightMouseUp ||
              event.type == platform::kEventOtherMouseUp;
    if (count == state.notchLastCompletedDragChangeCount) {
      leave(state);
      return;
    }
    if (drag) {
      if (in && !state.notchDragMonitorInside)
        enter(state, extractFilePathsFromPasteboard(*pasteboard));
      else if (!in && state.notchDragMonitorInside)
        leave(state);
    }
    if (up) {
      if (state.notchDragMonitorInside) {
        auto paths = in ? extractFilePathsFromPasteboard(*pasteboard) : std::vector<std::string>{};
        // Only a drag the drop view heard from is a drop: a mouse drag over
        // an earlier drag's leftover files is not.
        bool realDrag = state.notchDragSeenByViewChangeCount == count;
        if (!paths.empty() && realDrag) {
          state.notchLastCompletedDragChangeCount = count;
          notifyNotchFileDrop(state, "dropped", paths);
        }
        leave(state);
      }
      // The pasteboard of this moment (the callback may have run).
      if (auto now = dragPasteboard(state))
        state.notchLastCompletedDragChangeCount = now->changeCount();
    }
  } catch (const platform::PlatformException& raised) {
    diagnostic("drop monitor: " + raised.name());
  }
}

}  // namespace

void removeMonitors(DropState& state) {
  auto& drag = state.module.appkit.dragAndDrop;
  auto local = std::move(state.notchLocalDragMonitor);
  auto global = std::move(state.notchGlobalDragMonitor);
  state.notchLocalDragMonitor.reset();
  state.notchGlobalDragMonitor.reset();
  if (local) drag.removeMonitor(local);
  if (global) drag.removeMonitor(global);
}

std::function<void(const platform::MonitoredEvent&)> monitorHandler(
    const std::shared_ptr<DropState>& state) {
  return [weak = std::weak_ptr<DropState>(state)](const platform::MonitoredEvent& event) {
    if (auto held = weak.lock()) handleNotchDragMonitorEvent(*held, event);
  };
}

}  // namespace kestrune::lumenframe
