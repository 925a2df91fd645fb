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
#include "native/lumenframe/src/notch_file_drop.h"

#include <napi.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/addon/module_entry.h"
#include "kestrune/platform/drag_and_drop.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/js_options.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/native_handle.h"

namespace kestrune::lumenframe {

using platform::Rect;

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
  Rect notchDropActivationRect;  // window points, origin at the window's top left
  bool notchDropActivationRectValid = false;
};

namespace {

constexpr double kBandHeight = 140;
constexpr std::uint64_t kPanelBehavior =
    platform::kCollectionCanJoinAllSpaces | platform::kCollectionStationary |
    platform::kCollectionIgnoresCycle | platform::kCollectionFullScreenAuxiliary;  // 0x151

std::shared_ptr<platform::Pasteboard> dragPasteboard(DropState& state) {
  auto& drag = state.module.appkit.dragAndDrop;
  if (auto pasteboard = drag.pasteboardNamed(platform::kPasteboardNameDrag)) return pasteboard;
  return drag.pasteboardNamed(platform::kDragPboard);
}

// The paths in first-seen order, each once. A drag may carry tens of
// thousands of files and this runs on the main thread on entering and on
// release, so a repeat is found by hash, not by a search of the list.
std::vector<std::string> extractFilePathsFromPasteboard(platform::Pasteboard& pasteboard) {
  auto urls = pasteboard.readFileURLs();
  auto list = pasteboard.propertyListForType(platform::kFilenamesPboardType);
  if (list && !list->isArray) list.reset();
  const std::size_t offered = urls.size() + (list ? list->elements.size() : 0);
  std::vector<std::string> paths;
  paths.reserve(offered);  // never reallocated: `seen` holds views of its strings
  std::unordered_set<std::string_view> seen;
  seen.reserve(offered);
  auto add = [&](std::string& path) {
    if (path.empty() || seen.contains(path)) return;
    paths.push_back(std::move(path));
    seen.insert(paths.back());
  };
  for (auto& url : urls) {
    if (url.isFileURL) add(url.path);
  }
  if (list) {
    for (auto& element : list->elements) {
      if (element) add(*element);
    }
  }
  return paths;
}

bool pasteboardLooksLikeFileDrag(platform::Pasteboard& pasteboard) {
  auto types = pasteboard.types();
  for (const auto& type : types) {
    if (type == platform::kPasteboardTypeFileURL || type == platform::kFilenamesPboardType)
      return true;
  }
  return !extractFilePathsFromPasteboard(pasteboard).empty();
}

Rect topBand(const Rect& frame) {
  double h = std::min(kBandHeight, frame.height);
  return {frame.x, frame.y + frame.height - h, frame.width, h};
}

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

// {type, filePaths}, by property definition (see js_values.h).
napi_value makeReport(napi_env env, const char* type, const std::vector<std::string>& paths) {
  Napi::Env napi(env);
  return addon::dataObject(napi, {{"type", Napi::String::New(napi, type)},
                                  {"filePaths", addon::stringArray(napi, paths)}});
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

void setPanelIgnoresMouse(DropState& state, bool ignores) {
  if (auto panel = state.notchFileDropPanel) panel->setIgnoresMouseEvents(ignores);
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

// The platform calls these in the middle of its own delivery: a raise in
// them stays here.
template <typename Result, typename Work>
Result contained(const std::weak_ptr<DropState>& weak, Result failure, Work work) {
  auto held = weak.lock();
  if (!held) return failure;
  DropState& state = *held;
  try {
    return work(state);
  } catch (const platform::PlatformException& raised) {
    diagnostic("drop view: " + raised.name());
    return failure;
  }
}

// The pasteboard of a drag the view hears of, when it carries files; the view
// notes that it has seen this drag.
auto seenFileDrag(DropState& state, platform::DraggingInfo& info)
    -> decltype(info.draggingPasteboard()) {
  auto pasteboard = info.draggingPasteboard();
  if (!pasteboard || !pasteboardLooksLikeFileDrag(*pasteboard)) return nullptr;
  state.notchDragSeenByViewChangeCount = pasteboard->changeCount();
  return pasteboard;
}

class NotchFileDropDestination : public platform::DraggingDestination {
 public:
  explicit NotchFileDropDestination(std::weak_ptr<DropState> state) : state_(std::move(state)) {}

  std::uint64_t draggingEntered(platform::DraggingInfo& info) override {
    return contained<std::uint64_t>(state_, platform::kDragOperationNone,
                                    [&](DropState& state) -> std::uint64_t {
                                      auto pasteboard = seenFileDrag(state, info);
                                      if (!pasteboard) return platform::kDragOperationNone;
                                      if (!dragSessionInsideNotchActivation(state, info))
                                        return platform::kDragOperationNone;
                                      // The monitors have usually entered already: no second read
                                      // of the paths.
                                      if (!state.notchDragMonitorInside)
                                        enter(state, extractFilePathsFromPasteboard(*pasteboard));
                                      return platform::kDragOperationCopy;
                                    });
  }

  std::uint64_t draggingUpdated(platform::DraggingInfo& info) override {
    return contained<std::uint64_t>(
        state_, platform::kDragOperationNone, [&](DropState& state) -> std::uint64_t {
          auto pasteboard = seenFileDrag(state, info);
          if (!pasteboard) return platform::kDragOperationNone;
          bool in = dragSessionInsideNotchActivation(state, info);
          if (in && !state.notchDragMonitorInside)
            enter(state, extractFilePathsFromPasteboard(*pasteboard));
          else if (!in && state.notchDragMonitorInside)
            leave(state);
          return in ? platform::kDragOperationCopy : platform::kDragOperationNone;
        });
  }

  void draggingExited(platform::DraggingInfo*) override {
    contained(state_, false, [](DropState& state) {
      leave(state);
      return true;
    });
  }

  void draggingEnded(platform::DraggingInfo&) override {
    contained(state_, false, [](DropState& state) {
      if (auto pasteboard = dragPasteboard(state))
        state.notchLastCompletedDragChangeCount = pasteboard->changeCount();
      leave(state);
      return true;
    });
  }

  bool performDragOperation(platform::DraggingInfo& info) override {
    return contained(state_, false, [&](DropState& state) {
      auto pasteboard = info.draggingPasteboard();
      auto paths =
          pasteboard ? extractFilePathsFromPasteboard(*pasteboard) : std::vector<std::string>{};
      if (!paths.empty()) {
        std::int64_t count = pasteboard->changeCount();
        if (count != state.notchLastCompletedDragChangeCount) {
          // Marked before the callback runs, so nothing it starts can report it again.
          state.notchLastCompletedDragChangeCount = count;
          notifyNotchFileDrop(state, "dropped", paths);
        }
      }
      leave(state);
      return !paths.empty();
    });
  }

 private:
  std::weak_ptr<DropState> state_;
};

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

void removeMonitors(DropState& state) {
  auto& drag = state.module.appkit.dragAndDrop;
  auto local = std::move(state.notchLocalDragMonitor);
  auto global = std::move(state.notchGlobalDragMonitor);
  state.notchLocalDragMonitor.reset();
  state.notchGlobalDragMonitor.reset();
  if (local) drag.removeMonitor(local);
  if (global) drag.removeMonitor(global);
}

void dropPanel(DropState& state) {
  auto panel = std::move(state.notchFileDropPanel);
  state.notchFileDropPanel.reset();
  if (panel) panel->orderOut();
}

std::shared_ptr<platform::RuntimeClass> panelClass(DropState& state) {
  auto& runtime = state.module.appkit.runtime;
  auto cls = runtime.defineClass("KestruneNotchFileDropPanel", runtime.classNamed("NSPanel"));
  if (!cls) throw platform::PlatformException("NSInternalInconsistencyException", "no panel class");
  static const auto* no =
      new platform::ImplementationRef(std::make_shared<platform::Implementation>(
          "KestruneNotchFileDropPanel refuses",
          [](platform::Object&, std::string_view) { return false; }));
  cls->addMethod("canBecomeKeyWindow", *no, "c16@0:8");
  cls->addMethod("canBecomeMainWindow", *no, "c16@0:8");
  return cls;
}

std::shared_ptr<platform::View> makeDropView(const std::shared_ptr<DropState>& state,
                                             const Rect& frame) {
  auto& runtime = state->module.appkit.runtime;
  auto cls = runtime.defineClass("KestruneNotchFileDropView", runtime.classNamed("NSView"));
  if (!cls)
    throw platform::PlatformException("NSInternalInconsistencyException", "no drop view class");
  auto view = state->module.appkit.windows.createView(cls, frame);
  view->setWantsLayer(true);
  if (auto layer = view->layer())
    layer->setBackgroundColor(platform::Color::calibratedWhite(0, 0.001));
  view->setAutoresizingMask(platform::kViewWidthSizable | platform::kViewHeightSizable);
  view->registerForDraggedTypes({platform::kPasteboardTypeFileURL, platform::kPasteboardTypeURL,
                                 platform::kFilenamesPboardType, platform::kURLPboardType});
  view->setDraggingDestination(std::make_shared<NotchFileDropDestination>(state));
  view->setHitTestPassesThrough(true);
  return view;
}

// Monitors hold the state weakly, and strongly while they handle an event.
std::function<void(const platform::MonitoredEvent&)> monitorHandler(
    const std::shared_ptr<DropState>& state) {
  return [weak = std::weak_ptr<DropState>(state)](const platform::MonitoredEvent& event) {
    if (auto held = weak.lock()) handleNotchDragMonitorEvent(*held, event);
  };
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
