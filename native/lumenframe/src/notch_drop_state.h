// The drop target's module state, shared by the files of the drop target:
// notch_file_drop.cc (its functions), notch_drop_panel.cc (the panel and its
// drop view), notch_drop_monitors.cc, notch_drop_reports.cc and
// notch_drop_pasteboard.cc.
#pragma once

#include <cstdint>
#include <memory>

#include "kestrune/addon/environment.h"
#include "kestrune/platform/drag_and_drop.h"
#include "kestrune/platform/views.h"
#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {

// The drop target's module state, made on first use and released in the
// environment's clean-up. What the platform calls back (the drop view, the
// monitors) holds it weakly, and strongly for the length of each delivery.
struct DropState {
  explicit DropState(Module& module) : module(module) {}
  Module& module;
  addon::FunctionRef notchFileDropCallback;
  std::weak_ptr<platform::Window> notchFileDropWindow;
  std::shared_ptr<platform::Window> notchFileDropPanel;
  std::shared_ptr<platform::EventMonitor> notchLocalDragMonitor;
  std::shared_ptr<platform::EventMonitor> notchGlobalDragMonitor;
  bool notchDragMonitorInside = false;
  std::int64_t notchLastCompletedDragChangeCount = -1;
  // The change count of the drag the drop view last heard from: a drag
  // session the system really runs reaches the view once the panel takes the
  // mouse, a plain mouse drag over a stale pasteboard never does.
  std::int64_t notchDragSeenByViewChangeCount = -1;
  platform::Rect notchDropActivationRect;  // window points, origin at the window's top left
  bool notchDropActivationRectValid = false;
};

}  // namespace kestrune::lumenframe
