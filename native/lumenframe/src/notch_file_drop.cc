// The file-drop strip at the notch: an invisible panel over the top band of
// the host window that takes the mouse only while a file drag is inside the
// activation area, and reports "entered", "exited" and "dropped" to the
// host's callback. The panel's own dragging messages and two event monitors
// (local and global) both watch the drag; the drag pasteboard's change count
// keeps one drag from being reported as dropped twice.
//
// The callback runs JavaScript in the middle of a platform delivery, and may
// uninstall or re-install the target: handlers hold what they use in locals
// and read the module state afresh after every call into JavaScript.
//
// Here: the target's install, uninstall, sync and activation rectangle as
// JavaScript functions. Its parts: the state (notch_drop_state.h), the panel
// and its drop view (notch_drop_panel.*), the event monitors
// (notch_drop_monitors.*), where the drag is and what the host hears of it
// (notch_drop_reports.*), and what the drag carries (notch_drop_pasteboard.*).
#include "native/lumenframe/src/notch_file_drop.h"

#include <napi.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/module_entry.h"
#include "kestrune/platform/drag_and_drop.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/js_options.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/native_handle.h"
#include "native/lumenframe/src/notch_drop_monitors.h"
#include "native/lumenframe/src/notch_drop_panel.h"
#include "native/lumenframe/src/notch_drop_pasteboard.h"
#include "native/lumenframe/src/notch_drop_state.h"

namespace kestrune::lumenframe {

using platform::Rect;

namespace {

constexpr double kBandHeight = 140;
constexpr std::uint64_t kPanelBehavior =
    platform::kCollectionCanJoinAllSpaces | platform::kCollectionStationary |
    platform::kCollectionIgnoresCycle | platform::kCollectionFullScreenAuxiliary;  // 0x151

Rect topBand(const Rect& frame) {
  double h = std::min(kBandHeight, frame.height);
  return {frame.x, frame.y + frame.height - h, frame.width, h};
}

void dropPanel(DropState& state) {
  auto panel = std::move(state.notchFileDropPanel);
  state.notchFileDropPanel.reset();
  if (panel) panel->orderOut();
}

void installNotchFileDropTarget(const std::shared_ptr<DropState>& held, napi_env env,
                                const std::shared_ptr<platform::Window>& host,
                                napi_value callback) {
  DropState& state = *held;
  dropPanel(state);
  auto& windows = state.module.appkit.windows;
  auto panel = windows.createPanel(panelClass(state), topBand(host->frame()),
                                   platform::kWindowStyleNonactivatingPanel);
  panel->setBackgroundColor(platform::Color::calibratedWhite(0, 0.001));
  panel->setOpaque(false);
  panel->setHasShadow(false);
  panel->setReleasedWhenClosed(false);
  panel->setIgnoresMouseEvents(true);
  panel->setAcceptsMouseMovedEvents(true);
  panel->setLevel(host->level() + 1);
  panel->setCollectionBehavior(kPanelBehavior);
  Rect frame = panel->frame();
  panel->setContentView(makeDropView(held, {0, 0, frame.width, frame.height}));
  panel->orderFrontRegardless();

  state.notchFileDropWindow = host;
  state.notchFileDropPanel = panel;
  state.notchFileDropCallback.reset();
  state.notchFileDropCallback = addon::FunctionRef(env, callback);
  removeMonitors(state);
  state.notchDragMonitorInside = false;
  // A file drag already on the pasteboard at install never counts as a new drop.
  auto pasteboard = dragPasteboard(state);
  state.notchLastCompletedDragChangeCount =
      pasteboard && pasteboardLooksLikeFileDrag(*pasteboard) ? pasteboard->changeCount() : -1;
  auto& drag = state.module.appkit.dragAndDrop;
  state.notchLocalDragMonitor =
      drag.addLocalMonitor(platform::kDragMonitorMask, monitorHandler(held));
  state.notchGlobalDragMonitor =
      drag.addGlobalMonitor(platform::kDragMonitorMask, monitorHandler(held));
}

void releaseDropState(DropState& state) {
  state.notchFileDropCallback.reset();
  state.notchFileDropPanel.reset();
  state.notchLocalDragMonitor.reset();
  state.notchGlobalDragMonitor.reset();
  state.notchFileDropWindow.reset();
  state.notchDragMonitorInside = false;
}

std::shared_ptr<DropState> dropState(Module& module) {
  if (!module.drop) module.drop = std::make_shared<DropState>(module);
  return module.drop;
}

Napi::Value falseOnRaise(Napi::Env env, const std::function<Napi::Value()>& body) {
  return addon::guardedOr(env, Napi::Boolean::New(env, false), body);
}

}  // namespace

Napi::Value installNotchFileDropTarget(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !isHandle(env, info[0]) || !info[1].IsFunction()) {
    addon::throwTypeError(env, "Expected native window handle and callback");
    return env.Null();
  }
  return falseOnRaise(env, [&] {
    Module* module = moduleOf(env);
    auto view = module ? viewFromHandle(env, info[0], module->appkit.windows) : nullptr;
    auto host = view ? view->window() : nullptr;
    if (!host) return Napi::Boolean::New(env, false);
    installNotchFileDropTarget(dropState(*module), env, host, info[1]);
    return Napi::Boolean::New(env, true);
  });
}

namespace {

// The body's answer with the drop state held for the call; `absent` when no
// target was ever installed, false on a platform raise.
template <typename Body>
Napi::Value withDropState(const Napi::CallbackInfo& info, bool absent, Body body) {
  Napi::Env env = info.Env();
  return falseOnRaise(env, [&] {
    Module* module = moduleOf(env);
    if (module == nullptr || !module->drop) return Napi::Boolean::New(env, absent);
    auto held = module->drop;  // outlives whatever the platform calls back
    return Napi::Boolean::New(env, body(*held));
  });
}

}  // namespace

Napi::Value uninstallNotchFileDropTarget(const Napi::CallbackInfo& info) {
  return withDropState(info, true, [](DropState& state) {
    removeMonitors(state);
    state.notchDragMonitorInside = false;
    dropPanel(state);
    state.notchFileDropWindow.reset();
    state.notchFileDropCallback.reset();
    return true;
  });
}

Napi::Value syncNotchFileDropTargetFrame(const Napi::CallbackInfo& info) {
  return withDropState(info, false, [](DropState& state) {
    auto host = state.notchFileDropWindow.lock();
    auto panel = state.notchFileDropPanel;
    if (!host || !panel) return false;
    panel->setFrame(topBand(host->frame()), false);
    if (auto content = panel->contentView()) {
      Rect frame = panel->frame();
      content->setFrame({0, 0, frame.width, frame.height});
    }
    if (host->isVisible())
      panel->orderFrontRegardless();
    else
      panel->orderOut();
    return true;
  });
}

namespace {

// ToNumber of a property (NaN when missing); nothing when JavaScript threw.
std::optional<double> numberProperty(Napi::Object object, const char* name) {
  Napi::Env env = object.Env();
  Napi::Value value = object.Get(name);
  if (env.IsExceptionPending()) return std::nullopt;
  const double number = toNumber(env, value);
  if (env.IsExceptionPending()) return std::nullopt;
  return number;
}

}  // namespace

namespace {

Napi::Value setActivationRect(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Module* module = moduleOf(env);
  if (module == nullptr) return env.Undefined();
  Napi::Value rect = info[0];
  if (info.Length() == 0 || rect.IsUndefined() || rect.IsNull()) {
    auto& state = *dropState(*module);
    state.notchDropActivationRect = {};
    state.notchDropActivationRectValid = false;
    return Napi::Boolean::New(env, true);
  }
  if (!rect.IsObject() && !rect.IsFunction()) {
    addon::throwTypeError(env, "Expected rect object or null");
    return env.Null();
  }
  // All four read (getters may run JavaScript) before anything changes.
  auto object = rect.As<Napi::Object>();
  auto left = numberProperty(object, "left");
  auto top = left ? numberProperty(object, "top") : std::nullopt;
  auto right = top ? numberProperty(object, "right") : std::nullopt;
  auto bottom = right ? numberProperty(object, "bottom") : std::nullopt;
  if (!bottom) return Napi::Value();  // the JavaScript exception stays pending
  auto& state = *dropState(*module);
  if (*right > *left && *bottom > *top) {
    state.notchDropActivationRect = {*left, *top, *right - *left, *bottom - *top};
    state.notchDropActivationRectValid = true;
  } else {
    state.notchDropActivationRect = {};
    state.notchDropActivationRectValid = false;
  }
  return Napi::Boolean::New(env, true);
}

}  // namespace

// No platform work, so no failure value: only the catch-all.
Napi::Value setNotchFileDropActivationRect(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(env,
                     addon::guarded(env, [&]() -> napi_value { return setActivationRect(info); }));
}

std::shared_ptr<platform::Window> notchFileDropWindow(Module& module) {
  return module.drop ? module.drop->notchFileDropWindow.lock() : nullptr;
}

void releaseNotchFileDrop(Module& module) {
  if (!module.drop) return;
  releaseDropState(*module.drop);
  module.drop.reset();
}

}  // namespace kestrune::lumenframe
