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

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/platform/drag_and_drop.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/js_values.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/native_handle.h"

namespace kestrune::lumenframe {
namespace {

using platform::Rect;

// Module state; never destroyed (the callback reference is released in the
// environment's clean-up, not by a static destructor).
struct DropState {
  addon::FunctionRef gNotchFileDropCallback;
  std::weak_ptr<platform::Window> gNotchFileDropWindow;
  std::shared_ptr<platform::Window> gNotchFileDropPanel;
  std::shared_ptr<platform::EventMonitor> gNotchLocalDragMonitor;
  std::shared_ptr<platform::EventMonitor> gNotchGlobalDragMonitor;
  bool gNotchDragMonitorInside = false;
  std::int64_t gNotchLastCompletedDragChangeCount = -1;
  // The change count of the drag the drop view last heard from: a drag
  // session the system really runs reaches the view once the panel takes the
  // mouse, a plain mouse drag over a stale pasteboard never does.
  std::int64_t gNotchDragSeenByViewChangeCount = -1;
  Rect gNotchDropActivationRect;  // window points, origin at the window's top left
  bool gNotchDropActivationRectValid = false;
};
DropState& state = *new DropState;

constexpr double kBandHeight = 140;
constexpr std::uint64_t kPanelBehavior =
    platform::kCollectionCanJoinAllSpaces | platform::kCollectionStationary |
    platform::kCollectionIgnoresCycle | platform::kCollectionFullScreenAuxiliary;  // 0x151

Module& module() { return *loadedModule(); }

std::shared_ptr<platform::Pasteboard> dragPasteboard() {
  auto& drag = module().appkit.dragAndDrop;
  if (auto pasteboard = drag.pasteboardNamed(platform::kPasteboardNameDrag)) return pasteboard;
  return drag.pasteboardNamed(platform::kDragPboard);
}

std::vector<std::string> extractFilePathsFromPasteboard(platform::Pasteboard& pasteboard) {
  std::vector<std::string> paths;
  auto add = [&](const std::string& path) {
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(path);
  };
  for (const auto& url : pasteboard.readFileURLs()) {
    if (url.isFileURL) add(url.path);
  }
  if (auto list = pasteboard.propertyListForType(platform::kFilenamesPboardType);
      list && list->isArray) {
    for (const auto& element : list->elements) {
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

Rect notchDropActivationFrameInScreen() {
  Rect panel = state.gNotchFileDropPanel ? state.gNotchFileDropPanel->frame() : Rect{};
  auto host = state.gNotchFileDropWindow.lock();
  if (!state.gNotchDropActivationRectValid || !host) return panel;
  Rect f = host->frame();
  const Rect& r = state.gNotchDropActivationRect;
  return platform::intersectionRect(
      {f.x + r.x, f.y + f.height - (r.y + r.height), r.width, r.height}, panel);
}

bool dragSessionInsideNotchActivation(platform::DraggingInfo& info) {
  platform::Point point;
  if (auto window = info.draggingDestinationWindow()) {
    point = window->convertPointToScreen(info.draggingLocation());
  } else {
    point = module().appkit.dragAndDrop.mouseLocation();
  }
  return platform::pointInRect(point, notchDropActivationFrameInScreen());
}

// {type, filePaths}, by property definition (see js_values.h).
napi_value makeReport(napi_env env, const char* type, const std::vector<std::string>& paths) {
  Napi::Env napi(env);
  return addon::dataObject(napi, {{"type", Napi::String::New(napi, type)},
                                  {"filePaths", addon::stringArray(napi, paths)}});
}

// An exception the callback throws goes to the host's uncaught-exception
// handling (invokeJsCallback); the callback may uninstall the target.
void notifyNotchFileDrop(const char* type, const std::vector<std::string>& paths) {
  if (!state.gNotchFileDropCallback) return;
  napi_env env = state.gNotchFileDropCallback.env();
  napi_ref callback = state.gNotchFileDropCallback.ref();
  try {
    addon::invokeJsCallback(env, callback, [&](napi_env e) { return makeReport(e, type, paths); });
  } catch (const platform::PlatformException&) {
    // A platform failure while the callback ran is not the callback's concern.
  }
}

void setPanelIgnoresMouse(bool ignores) {
  if (auto panel = state.gNotchFileDropPanel) panel->setIgnoresMouseEvents(ignores);
}

// Enter and leave report only a change: the view and the monitors both see
// each drag, and the host must hear of it once.
void enter(const std::vector<std::string>& paths) {
  if (state.gNotchDragMonitorInside) return;
  state.gNotchDragMonitorInside = true;
  setPanelIgnoresMouse(false);
  notifyNotchFileDrop("entered", paths);
}

void leave() {
  if (!state.gNotchDragMonitorInside) return;
  state.gNotchDragMonitorInside = false;
  setPanelIgnoresMouse(true);
  notifyNotchFileDrop("exited", {});
}

// The platform calls these in the middle of its own delivery: a raise in
// them stays here.
template <typename Result, typename Work>
Result contained(Result failure, Work work) {
  if (loadedModule() == nullptr) return failure;
  try {
    return work();
  } catch (const platform::PlatformException& raised) {
    diagnostic("drop view: " + raised.name());
    return failure;
  }
}

class NotchFileDropDestination : public platform::DraggingDestination {
 public:
  std::uint64_t draggingEntered(platform::DraggingInfo& info) override {
    return contained<std::uint64_t>(platform::kDragOperationNone, [&]() -> std::uint64_t {
      auto pasteboard = info.draggingPasteboard();
      if (!pasteboard || !pasteboardLooksLikeFileDrag(*pasteboard))
        return platform::kDragOperationNone;
      state.gNotchDragSeenByViewChangeCount = pasteboard->changeCount();
      if (!dragSessionInsideNotchActivation(info)) return platform::kDragOperationNone;
      enter(extractFilePathsFromPasteboard(*pasteboard));
      return platform::kDragOperationCopy;
    });
  }

  std::uint64_t draggingUpdated(platform::DraggingInfo& info) override {
    return contained<std::uint64_t>(platform::kDragOperationNone, [&]() -> std::uint64_t {
      auto pasteboard = info.draggingPasteboard();
      if (!pasteboard || !pasteboardLooksLikeFileDrag(*pasteboard))
        return platform::kDragOperationNone;
      state.gNotchDragSeenByViewChangeCount = pasteboard->changeCount();
      bool in = dragSessionInsideNotchActivation(info);
      if (in && !state.gNotchDragMonitorInside)
        enter(extractFilePathsFromPasteboard(*pasteboard));
      else if (!in && state.gNotchDragMonitorInside)
        leave();
      return in ? platform::kDragOperationCopy : platform::kDragOperationNone;
    });
  }

  void draggingExited(platform::DraggingInfo*) override {
    contained(false, [] {
      leave();
      return true;
    });
  }

  void draggingEnded(platform::DraggingInfo&) override {
    contained(false, [] {
      if (auto pasteboard = dragPasteboard())
        state.gNotchLastCompletedDragChangeCount = pasteboard->changeCount();
      leave();
      return true;
    });
  }

  bool performDragOperation(platform::DraggingInfo& info) override {
    return contained(false, [&] {
      auto pasteboard = info.draggingPasteboard();
      auto paths =
          pasteboard ? extractFilePathsFromPasteboard(*pasteboard) : std::vector<std::string>{};
      if (!paths.empty()) {
        std::int64_t count = pasteboard->changeCount();
        if (count != state.gNotchLastCompletedDragChangeCount) {
          // Marked before the callback runs, so nothing it starts can report it again.
          state.gNotchLastCompletedDragChangeCount = count;
          notifyNotchFileDrop("dropped", paths);
        }
      }
      leave();
      return !paths.empty();
    });
  }
};

void handleNotchDragMonitorEvent(const platform::MonitoredEvent& event) {
  if (loadedModule() == nullptr || !state.gNotchFileDropPanel) return;
  try {
    auto pasteboard = dragPasteboard();
    if (!pasteboard || !pasteboardLooksLikeFileDrag(*pasteboard)) {
      leave();
      return;
    }
    std::int64_t count = pasteboard->changeCount();
    bool in = platform::pointInRect(module().appkit.dragAndDrop.mouseLocation(),
                                    notchDropActivationFrameInScreen());
    bool drag = event.type == platform::kEventLeftMouseDragged ||
                event.type == platform::kEventRightMouseDragged ||
                event.type == platform::kEventOtherMouseDragged;
    bool up = event.type == platform::kEventLeftMouseUp ||
              event.type == platform::kEventRightMouseUp ||
              event.type == platform::kEventOtherMouseUp;
    if (count == state.gNotchLastCompletedDragChangeCount) {
      leave();
      return;
    }
    if (drag) {
      if (in && !state.gNotchDragMonitorInside)
        enter(extractFilePathsFromPasteboard(*pasteboard));
      else if (!in && state.gNotchDragMonitorInside)
        leave();
    }
    if (up) {
      if (state.gNotchDragMonitorInside) {
        auto paths = in ? extractFilePathsFromPasteboard(*pasteboard) : std::vector<std::string>{};
        // Only a drag the drop view heard from is a drop: a mouse drag over
        // an earlier drag's leftover files is not.
        bool realDrag = state.gNotchDragSeenByViewChangeCount == count;
        if (!paths.empty() && realDrag) {
          state.gNotchLastCompletedDragChangeCount = count;
          notifyNotchFileDrop("dropped", paths);
        }
        leave();
      }
      // The pasteboard of this moment (the callback may have run).
      if (auto now = dragPasteboard())
        state.gNotchLastCompletedDragChangeCount = now->changeCount();
    }
  } catch (const platform::PlatformException& raised) {
    diagnostic("drop monitor: " + raised.name());
  }
}

void removeMonitors() {
  auto& drag = module().appkit.dragAndDrop;
  auto local = std::move(state.gNotchLocalDragMonitor);
  auto global = std::move(state.gNotchGlobalDragMonitor);
  state.gNotchLocalDragMonitor.reset();
  state.gNotchGlobalDragMonitor.reset();
  if (local) drag.removeMonitor(local);
  if (global) drag.removeMonitor(global);
}

void dropPanel() {
  auto panel = std::move(state.gNotchFileDropPanel);
  state.gNotchFileDropPanel.reset();
  if (panel) panel->orderOut();
}

std::shared_ptr<platform::RuntimeClass> panelClass() {
  auto& runtime = module().appkit.runtime;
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

std::shared_ptr<platform::View> makeDropView(const Rect& frame) {
  auto& runtime = module().appkit.runtime;
  auto cls = runtime.defineClass("KestruneNotchFileDropView", runtime.classNamed("NSView"));
  if (!cls)
    throw platform::PlatformException("NSInternalInconsistencyException", "no drop view class");
  auto view = module().appkit.windows.createView(cls, frame);
  view->setWantsLayer(true);
  if (auto layer = view->layer())
    layer->setBackgroundColor(platform::Color::calibratedWhite(0, 0.001));
  view->setAutoresizingMask(platform::kViewWidthSizable | platform::kViewHeightSizable);
  view->registerForDraggedTypes({platform::kPasteboardTypeFileURL, platform::kPasteboardTypeURL,
                                 platform::kFilenamesPboardType, platform::kURLPboardType});
  view->setDraggingDestination(std::make_shared<NotchFileDropDestination>());
  view->setHitTestPassesThrough(true);
  return view;
}

void installNotchFileDropTarget(napi_env env, const std::shared_ptr<platform::Window>& host,
                                napi_value callback) {
  dropPanel();
  auto& windows = module().appkit.windows;
  auto panel = windows.createPanel(panelClass(), topBand(host->frame()),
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
  panel->setContentView(makeDropView({0, 0, frame.width, frame.height}));
  panel->orderFrontRegardless();

  state.gNotchFileDropWindow = host;
  state.gNotchFileDropPanel = panel;
  state.gNotchFileDropCallback.reset();
  state.gNotchFileDropCallback = addon::FunctionRef(env, callback);
  removeMonitors();
  state.gNotchDragMonitorInside = false;
  // A file drag already on the pasteboard at install never counts as a new drop.
  auto pasteboard = dragPasteboard();
  state.gNotchLastCompletedDragChangeCount =
      pasteboard && pasteboardLooksLikeFileDrag(*pasteboard) ? pasteboard->changeCount() : -1;
  auto& drag = module().appkit.dragAndDrop;
  state.gNotchLocalDragMonitor =
      drag.addLocalMonitor(platform::kDragMonitorMask, &handleNotchDragMonitorEvent);
  state.gNotchGlobalDragMonitor =
      drag.addGlobalMonitor(platform::kDragMonitorMask, &handleNotchDragMonitorEvent);
}

void releaseDropState() {
  state.gNotchFileDropCallback.reset();
  state.gNotchFileDropPanel.reset();
  state.gNotchLocalDragMonitor.reset();
  state.gNotchGlobalDragMonitor.reset();
  state.gNotchFileDropWindow.reset();
  state.gNotchDragMonitorInside = false;
}

auto falseOnRaise(napi_env env) {
  return [env](const platform::PlatformException&) { return jsBoolean(env, false); };
}

}  // namespace

napi_value InstallNotchFileDropTarget(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 2);
  if (args.count < 2 || !isHandle(env, args[0]) || typeOf(env, args[1]) != napi_function) {
    addon::throwTypeError(env, "Expected native window handle and callback");
    return jsNull(env);
  }
  return addon::guarded(
      env,
      [&] {
        Module* loaded = loadedModule();
        auto view = loaded ? viewFromHandle(env, args[0], loaded->appkit.windows) : nullptr;
        auto host = view ? view->window() : nullptr;
        if (!host) return jsBoolean(env, false);
        installNotchFileDropTarget(env, host, args[1]);
        return jsBoolean(env, true);
      },
      falseOnRaise(env));
}

napi_value UninstallNotchFileDropTarget(napi_env env, napi_callback_info) {
  return addon::guarded(
      env,
      [&] {
        if (loadedModule() == nullptr) return jsBoolean(env, true);
        removeMonitors();
        state.gNotchDragMonitorInside = false;
        dropPanel();
        state.gNotchFileDropWindow.reset();
        state.gNotchFileDropCallback.reset();
        return jsBoolean(env, true);
      },
      falseOnRaise(env));
}

napi_value SyncNotchFileDropTargetFrame(napi_env env, napi_callback_info) {
  return addon::guarded(
      env,
      [&] {
        auto host = state.gNotchFileDropWindow.lock();
        auto panel = state.gNotchFileDropPanel;
        if (!host || !panel) return jsBoolean(env, false);
        panel->setFrame(topBand(host->frame()), false);
        if (auto content = panel->contentView()) {
          Rect frame = panel->frame();
          content->setFrame({0, 0, frame.width, frame.height});
        }
        if (host->isVisible())
          panel->orderFrontRegardless();
        else
          panel->orderOut();
        return jsBoolean(env, true);
      },
      falseOnRaise(env));
}

namespace {

// ToNumber of a property (NaN when missing); nothing when JavaScript threw.
std::optional<double> numberProperty(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr, number = nullptr;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) return std::nullopt;
  if (napi_coerce_to_number(env, value, &number) != napi_ok) return std::nullopt;
  double out = 0;
  napi_get_value_double(env, number, &out);
  return out;
}

}  // namespace

napi_value SetNotchFileDropActivationRect(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 1);
  napi_valuetype type = args.count == 0 ? napi_undefined : typeOf(env, args[0]);
  if (type == napi_undefined || type == napi_null) {
    state.gNotchDropActivationRect = {};
    state.gNotchDropActivationRectValid = false;
    return jsBoolean(env, true);
  }
  if (type != napi_object && type != napi_function) {
    addon::throwTypeError(env, "Expected rect object or null");
    return jsNull(env);
  }
  // All four read (getters may run JavaScript) before anything changes.
  auto left = numberProperty(env, args[0], "left");
  auto top = left ? numberProperty(env, args[0], "top") : std::nullopt;
  auto right = top ? numberProperty(env, args[0], "right") : std::nullopt;
  auto bottom = right ? numberProperty(env, args[0], "bottom") : std::nullopt;
  if (!bottom) return nullptr;  // the JavaScript exception stays pending
  if (*right > *left && *bottom > *top) {
    state.gNotchDropActivationRect = {*left, *top, *right - *left, *bottom - *top};
    state.gNotchDropActivationRectValid = true;
  } else {
    state.gNotchDropActivationRect = {};
    state.gNotchDropActivationRectValid = false;
  }
  return jsBoolean(env, true);
}

std::shared_ptr<platform::Window> notchFileDropWindow() {
  return state.gNotchFileDropWindow.lock();
}

void releaseNotchFileDrop() { releaseDropState(); }

}  // namespace kestrune::lumenframe
