#include <string>
#include <vector>

#include "kestrune/platform/platform_exception.h"
#include "native/lumenframe/src/notch_drop_panel.h"
#include "native/lumenframe/src/notch_drop_pasteboard.h"
#include "native/lumenframe/src/notch_drop_reports.h"

namespace kestrune::lumenframe {

using platform::Rect;

namespace {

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

}  // namespace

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

}  // namespace kestrune::lumenframe
