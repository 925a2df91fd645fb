#include <napi.h>

#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/notch_drop_reports.h"

namespace kestrune::lumenframe {

using platform::Rect;

namespace {

// {type, filePaths}, by property definition (see js_values.h).
napi_value makeReport(napi_env env, const char* type, const std::vector<std::string>& paths) {
  Napi::Env napi(env);
  return addon::dataObject(napi, {{"type", Napi::String::New(napi, type)},
                                  {"filePaths", addon::stringArray(napi, paths)}});
}

void setPanelIgnoresMouse(DropState& state, bool ignores) {
  if (auto panel = state.notchFileDropPanel) panel->setIgnoresMouseEvents(ignores);
}

}  // namespace

Rect notchDropActivationFrameInScreen(DropState& state) {
  Rect panel = state.notchFileDropPanel ? state.notchFileDropPanel->frame() : Rect{};
  auto host = state.notchFileDropWindow.lock();
  if (!state.notchDropActivationRectValid || !host) return panel;
  Rect f = host->frame();
  const Rect& r = state.notchDropActivationRect;
  return platform::intersectionRect(
      {f.x + r.x, f.y + f.height - (r.y + r.height), r.width, r.height}, panel);
}

bool dragSessionInsideNotchActivation(DropState& state, platform::DraggingInfo& info) {
  platform::Point point;
  if (auto window = info.draggingDestinationWindow()) {
    point = window->convertPointToScreen(info.draggingLocation());
  } else {
    point = state.module.appkit.dragAndDrop.mouseLocation();
  }
  return platform::pointInRect(point, notchDropActivationFrameInScreen(state));
}

// An exception the callback throws goes to the host's uncaught-exception
// handling (invokeJsCallback); the callback may uninstall the target.
void notifyNotchFileDrop(DropState& state, const char* type,
                         const std::vector<std::string>& paths) {
  if (!state.notchFileDropCallback) return;
  napi_env env = state.notchFileDropCallback.env();
  napi_ref callback = state.notchFileDropCallback.ref();
  try {
    addon::invokeJsCallback(env, callback, [&](napi_env e) { return makeReport(e, type, paths); });
  } catch (const platform::PlatformException&) {
    // A platform failure while the callback ran is not the callback's concern.
  }
}

// Enter and leave report only a change: the view and the monitors both see
// each drag, and the host must hear of it once.
void enter(DropState& state, const std::vector<std::string>& paths) {
  if (state.notchDragMonitorInside) return;
  state.notchDragMonitorInside = true;
  setPanelIgnoresMouse(state, false);
  notifyNotchFileDrop(state, "entered", paths);
}

void leave(DropState& state) {
  if (!state.notchDragMonitorInside) return;
  state.notchDragMonitorInside = false;
  setPanelIgnoresMouse(state, true);
  notifyNotchFileDrop(state, "exited", {});
}

}  // namespace kestrune::lumenframe
