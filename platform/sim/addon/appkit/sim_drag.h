// Simulated drags and the open panel (see sim_appkit.h).
//
// World keys ("appkit" section):
//   "drag": {"pasteboard": "both" | "legacy" | "none"}   which names the drag
//       pasteboard answers to (default both)
//   "openPanel": {"initialFrame": [x, y, w, h]}           (default all 0)
//
// A scripted drag: begin() puts items on the drag pasteboard (a new change
// count); move() sends a mouse-dragged event to the local monitors while the
// application is active, else to the global ones, then the dragging messages
// to the destination view under the point (in the front window there that
// takes the mouse); release() delivers the drop and the mouse-up in the order
// asked for. cancel() ends a session that no monitor or view ever hears of
// again, leaving its items on the pasteboard.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/drag_and_drop.h"
#include "kestrune/platform/open_panel.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/appkit/sim_appkit.h"

namespace kestrune::sim {

class SimPasteboard;

class SimDragAndDrop : public platform::DragAndDrop, public platform::OpenPanels {
 public:
  explicit SimDragAndDrop(SimAppKit& kit);
  ~SimDragAndDrop() override;

  std::shared_ptr<platform::Pasteboard> pasteboardNamed(const std::string& name) override;
  platform::Point mouseLocation() override;
  std::shared_ptr<platform::EventMonitor> addLocalMonitor(
      std::uint64_t mask, std::function<void(const platform::MonitoredEvent&)> handler) override;
  std::shared_ptr<platform::EventMonitor> addGlobalMonitor(
      std::uint64_t mask, std::function<void(const platform::MonitoredEvent&)> handler) override;
  void removeMonitor(const std::shared_ptr<platform::EventMonitor>& monitor) override;
  std::shared_ptr<platform::OpenPanel> openPanel() override;

  void configure(const Json& drag, const Json& openPanel);

  // --- test side ---
  // {"files": [path...], "urls": [text...], "filenames": [any...], "types": [...]}
  // ("types" defaults to those of the items given).
  void begin(const Json& items);
  // Screen point; "button": "left" | "right" | "other".
  void move(platform::Point point, const std::string& button);
  // "order": "viewFirst" | "monitorFirst".
  void release(const std::string& order, const std::string& button);
  void cancel();
  Json describe() const;
  // Scripted answers of the next runModal calls, in order: {"response": 1,
  // "urls": [{"path": p} | {"url": text}], "raiseAfter": n, "advanceMs": ms,
  // "callback": bool}. Without one, a panel is cancelled.
  void queuePanelAnswer(const Json& answer);
  // Called during a modal run whose answer asks for it ("callback": true).
  void setModalHook(std::function<void()> hook) { modalHook_ = std::move(hook); }
  Json lastPanel() const { return lastPanel_; }
  void recordPanel(Json panel) { lastPanel_ = std::move(panel); }
  std::optional<Json> nextPanelAnswer();
  void runModalWork(const Json& answer);

 private:
  struct Monitor;
  struct Target;
  void dispatchToMonitors(int type);
  void deliverToView();
  void exitTarget();

  SimAppKit& kit_;
  std::shared_ptr<SimPasteboard> pasteboard_;
  bool modernName_ = true;
  bool legacyName_ = true;
  platform::Point mouse_;
  std::vector<std::weak_ptr<Monitor>> local_;
  std::vector<std::weak_ptr<Monitor>> global_;
  bool sessionActive_ = false;
  std::unique_ptr<Target> target_;
  std::deque<Json> panelAnswers_;
  std::function<void()> modalHook_;
  Json lastPanel_;
  platform::Rect panelInitialFrame_;
};

}  // namespace kestrune::sim
