#include "platform/sim/addon/appkit/sim_drag.h"

#include <algorithm>

#include "kestrune/platform/platform_exception.h"
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

using platform::Point;

class SimPasteboard : public platform::Pasteboard {
 public:
  explicit SimPasteboard(SimAppKit& kit) : kit_(kit) {}
  std::vector<std::string> types() override { return kit_.enter("Pasteboard.types"), types_; }
  std::int64_t changeCount() override { return kit_.enter("Pasteboard.changeCount"), changeCount_; }
  std::vector<platform::Url> readFileURLs() override {
    kit_.enter("Pasteboard.readObjects");
    std::vector<platform::Url> out;
    for (const auto& u : urls_) {
      if (u.isFileURL) out.push_back(u);
    }
    return out;
  }
  std::optional<platform::PropertyList> propertyListForType(const std::string& type) override {
    kit_.enter("Pasteboard.propertyList");
    if (type != platform::kFilenamesPboardType || !filenames_) return std::nullopt;
    platform::PropertyList list;
    list.isArray = filenames_->is_array();
    if (list.isArray) {
      for (const auto& e : *filenames_) {
        list.elements.push_back(e.is_string() ? std::optional<std::string>(e.get<std::string>())
                                              : std::nullopt);
      }
    }
    return list;
  }

  void write(const Json& items) {
    ++changeCount_;
    types_.clear();
    urls_.clear();
    filenames_.reset();
    for (const auto& f : items.value("files", Json::array())) {
      urls_.push_back({true, f.get<std::string>(), "file://" + f.get<std::string>()});
    }
    for (const auto& u : items.value("urls", Json::array()))
      urls_.push_back({false, "", u.get<std::string>()});
    if (auto it = items.find("filenames"); it != items.end()) filenames_ = *it;
    if (auto it = items.find("types"); it != items.end()) {
      for (const auto& t : *it) types_.push_back(t.get<std::string>());
    } else {
      bool files =
          std::any_of(urls_.begin(), urls_.end(), [](const auto& u) { return u.isFileURL; });
      if (files) types_.push_back(platform::kPasteboardTypeFileURL);
      if (urls_.size() > 0) types_.push_back(platform::kPasteboardTypeURL);
      if (filenames_) types_.push_back(platform::kFilenamesPboardType);
    }
  }
  Json describe() const {
    Json urls = Json::array();
    for (const auto& u : urls_) urls.push_back(u.text);
    return {{"changeCount", changeCount_},
            {"types", types_},
            {"urls", std::move(urls)},
            {"filenames", filenames_ ? *filenames_ : Json(nullptr)}};
  }

 private:
  SimAppKit& kit_;
  std::int64_t changeCount_ = 0;
  std::vector<std::string> types_;
  std::vector<platform::Url> urls_;
  std::optional<Json> filenames_;
};

struct SimDragAndDrop::Monitor : platform::EventMonitor {
  std::uint64_t mask = 0;
  std::function<void(const platform::MonitoredEvent&)> handler;
};

// The view receiving the dragging messages, and its last answer.
struct SimDragAndDrop::Target {
  std::shared_ptr<platform::View> view;
  std::shared_ptr<SimWindow> window;
  std::uint64_t lastAnswer = platform::kDragOperationNone;
};

namespace {

class SimDraggingInfo : public platform::DraggingInfo {
 public:
  SimDraggingInfo(SimAppKit& kit, std::shared_ptr<platform::Pasteboard> pasteboard, Point location,
                  std::shared_ptr<SimWindow> window)
      : kit_(kit),
        pasteboard_(std::move(pasteboard)),
        location_(location),
        window_(std::move(window)) {}
  std::shared_ptr<platform::Pasteboard> draggingPasteboard() override {
    return kit_.enter("DraggingInfo.draggingPasteboard"), pasteboard_;
  }
  Point draggingLocation() override {
    return kit_.enter("DraggingInfo.draggingLocation"), location_;
  }
  std::shared_ptr<platform::Window> draggingDestinationWindow() override {
    return kit_.enter("DraggingInfo.draggingDestinationWindow"), window_;
  }

 private:
  SimAppKit& kit_;
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  Point location_;
  std::shared_ptr<SimWindow> window_;
};

// The dragging info of the session at the mouse, for `window`.
SimDraggingInfo infoAt(SimAppKit& kit, std::shared_ptr<platform::Pasteboard> pasteboard,
                       Point mouse, const std::shared_ptr<SimWindow>& window) {
  const auto& f = window->frameInternal();
  return SimDraggingInfo(kit, std::move(pasteboard), {mouse.x - f.x, mouse.y - f.y}, window);
}

// The deepest view under `p` (in `view`'s superview's coordinates) that
// takes drags, or null.
std::shared_ptr<platform::View> dropViewAt(const std::shared_ptr<platform::View>& view, Point p) {
  auto& core = dynamic_cast<SimViewCore&>(*view);
  const auto& f = core.frameInternal();
  if (core.hiddenInternal() || !platform::pointInRect(p, f)) return nullptr;
  Point inner{p.x - f.x, p.y - f.y};
  for (auto it = core.subviewList.rbegin(); it != core.subviewList.rend(); ++it) {
    if (auto found = dropViewAt(*it, inner)) return found;
  }
  if (core.destinationInternal() && !core.draggedTypes().empty()) return view;
  return nullptr;
}

}  // namespace

SimDragAndDrop::SimDragAndDrop(SimAppKit& kit)
    : kit_(kit), pasteboard_(std::make_shared<SimPasteboard>(kit)) {}
SimDragAndDrop::~SimDragAndDrop() = default;

void SimDragAndDrop::configure(const Json& drag, const Json& openPanel) {
  std::string names = drag.value("pasteboard", std::string("both"));
  modernName_ = names == "both";
  legacyName_ = names == "both" || names == "legacy";
  auto frame = openPanel.value("initialFrame", Json::array({0, 0, 0, 0}));
  if (frame.is_array() && frame.size() == 4) {
    panelInitialFrame_ = {frame[0].get<double>(), frame[1].get<double>(), frame[2].get<double>(),
                          frame[3].get<double>()};
  }
}

std::shared_ptr<platform::Pasteboard> SimDragAndDrop::pasteboardNamed(const std::string& name) {
  kit_.enter("DragAndDrop.pasteboardNamed");
  if (name == platform::kPasteboardNameDrag && modernName_) return pasteboard_;
  if (name == platform::kDragPboard && legacyName_) return pasteboard_;
  return nullptr;
}

Point SimDragAndDrop::mouseLocation() { return kit_.enter("DragAndDrop.mouseLocation"), mouse_; }

std::shared_ptr<platform::EventMonitor> SimDragAndDrop::addLocalMonitor(
    std::uint64_t mask, std::function<void(const platform::MonitoredEvent&)> handler) {
  kit_.enter("DragAndDrop.addLocalMonitor");
  auto monitor = std::make_shared<Monitor>();
  monitor->mask = mask;
  monitor->handler = std::move(handler);
  local_.push_back(monitor);
  kit_.live("eventMonitor", monitor.get(), true);
  kit_.record({{"op", "monitor.add"}, {"scope", "local"}, {"mask", mask}});
  return monitor;
}

std::shared_ptr<platform::EventMonitor> SimDragAndDrop::addGlobalMonitor(
    std::uint64_t mask, std::function<void(const platform::MonitoredEvent&)> handler) {
  kit_.enter("DragAndDrop.addGlobalMonitor");
  auto monitor = std::make_shared<Monitor>();
  monitor->mask = mask;
  monitor->handler = std::move(handler);
  global_.push_back(monitor);
  kit_.live("eventMonitor", monitor.get(), true);
  kit_.record({{"op", "monitor.add"}, {"scope", "global"}, {"mask", mask}});
  return monitor;
}

void SimDragAndDrop::removeMonitor(const std::shared_ptr<platform::EventMonitor>& monitor) {
  kit_.enter("DragAndDrop.removeMonitor");
  for (auto* list : {&local_, &global_}) {
    auto before = list->size();
    std::erase_if(*list, [&](const auto& m) {
      auto held = m.lock();
      return !held || held == monitor;
    });
    if (list->size() != before && monitor) kit_.live("eventMonitor", monitor.get(), false);
  }
  kit_.record({{"op", "monitor.remove"}});
}

void SimDragAndDrop::begin(const Json& items) {
  pasteboard_->write(items);
  sessionActive_ = true;
  target_.reset();
  kit_.record({{"op", "drag.begin"}, {"changeCount", pasteboard_->describe()["changeCount"]}});
}

void SimDragAndDrop::cancel() {
  sessionActive_ = false;
  target_.reset();
}

namespace {

int eventType(const std::string& button, bool up) {
  if (button == "right")
    return up ? platform::kEventRightMouseUp : platform::kEventRightMouseDragged;
  if (button == "other")
    return up ? platform::kEventOtherMouseUp : platform::kEventOtherMouseDragged;
  return up ? platform::kEventLeftMouseUp : platform::kEventLeftMouseDragged;
}

}  // namespace

void SimDragAndDrop::dispatchToMonitors(int type) {
  // Copies: a handler may add or remove monitors.
  std::vector<std::shared_ptr<Monitor>> monitors;
  for (const auto& m : kit_.isActive() ? local_ : global_) {
    if (auto held = m.lock()) monitors.push_back(held);
  }
  platform::MonitoredEvent event{type};
  for (const auto& m : monitors) {
    bool stillAdded = false;
    for (const auto* list : {&local_, &global_}) {
      for (const auto& w : *list) stillAdded = stillAdded || w.lock() == m;
    }
    if (stillAdded && (m->mask & (std::uint64_t{1} << type))) m->handler(event);
  }
}

void SimDragAndDrop::exitTarget() {
  if (!target_) return;
  auto target = std::move(target_);
  target_.reset();
  auto destination = dynamic_cast<SimViewCore&>(*target->view).destinationInternal();
  if (!destination) return;
  auto info = infoAt(kit_, pasteboard_, mouse_, target->window);
  destination->draggingExited(&info);
}

void SimDragAndDrop::deliverToView() {
  std::shared_ptr<platform::View> view;
  std::shared_ptr<SimWindow> window;
  for (const auto& w : kit_.visibleWindows()) {
    if (w->ignoresMouseInternal() || !platform::pointInRect(mouse_, w->frameInternal())) continue;
    window = w;
    view = dropViewAt(w->frameView(),
                      {mouse_.x - w->frameInternal().x, mouse_.y - w->frameInternal().y});
    break;
  }
  if (!target_ || target_->view != view) {
    exitTarget();
    if (!view) return;
    target_ = std::make_unique<Target>(Target{view, window});
    // Strong locals: the destination may take itself down while answering.
    auto destination = dynamic_cast<SimViewCore&>(*view).destinationInternal();
    auto info = infoAt(kit_, pasteboard_, mouse_, window);
    auto answer = destination->draggingEntered(info);
    if (target_ && target_->view == view) target_->lastAnswer = answer;
    return;
  }
  auto held = target_->view;
  auto destination = dynamic_cast<SimViewCore&>(*held).destinationInternal();
  auto info = infoAt(kit_, pasteboard_, mouse_, window);
  auto answer = destination->draggingUpdated(info);
  if (target_ && target_->view == held) target_->lastAnswer = answer;
}

void SimDragAndDrop::move(Point point, const std::string& button) {
  mouse_ = point;
  kit_.record({{"op", "drag.move"}, {"point", {point.x, point.y}}, {"session", sessionActive_}});
  dispatchToMonitors(eventType(button, false));
  if (sessionActive_) deliverToView();
}

void SimDragAndDrop::release(const std::string& order, const std::string& button) {
  kit_.record({{"op", "drag.release"}, {"order", order}, {"session", sessionActive_}});
  auto toView = [this] {
    if (!sessionActive_) return;
    sessionActive_ = false;
    auto target = std::move(target_);
    target_.reset();
    if (!target) return;
    auto destination = dynamic_cast<SimViewCore&>(*target->view).destinationInternal();
    if (!destination) return;
    auto info = infoAt(kit_, pasteboard_, mouse_, target->window);
    if (target->lastAnswer == platform::kDragOperationCopy) {
      destination->performDragOperation(info);
    } else {
      destination->draggingExited(&info);
    }
    destination->draggingEnded(info);
  };
  if (order == "monitorFirst") {
    dispatchToMonitors(eventType(button, true));
    toView();
  } else {
    toView();
    dispatchToMonitors(eventType(button, true));
  }
}

Json SimDragAndDrop::describe() const {
  int local = 0, global = 0;
  for (const auto& m : local_) local += m.expired() ? 0 : 1;
  for (const auto& m : global_) global += m.expired() ? 0 : 1;
  return {{"pasteboard", pasteboard_->describe()},
          {"mouse", {mouse_.x, mouse_.y}},
          {"session", sessionActive_},
          {"localMonitors", local},
          {"globalMonitors", global},
          {"lastPanel", lastPanel_}};
}

// --- the open panel ---

void SimDragAndDrop::queuePanelAnswer(const Json& answer) { panelAnswers_.push_back(answer); }

std::optional<Json> SimDragAndDrop::nextPanelAnswer() {
  if (panelAnswers_.empty()) return std::nullopt;
  Json answer = std::move(panelAnswers_.front());
  panelAnswers_.pop_front();
  return answer;
}

void SimDragAndDrop::runModalWork(const Json& answer) {
  if (auto ms = jsonNumber(answer.value("advanceMs", Json(0))); ms && *ms > 0) {
    kit_.advanceClock(static_cast<std::int64_t>(*ms * 1e6));
  }
  if (answer.value("callback", false) && modalHook_) modalHook_();
}

namespace {

class SimOpenPanel : public platform::OpenPanel {
 public:
  SimOpenPanel(SimAppKit& kit, SimDragAndDrop& owner, std::shared_ptr<SimWindow> window)
      : kit_(kit), owner_(owner), window_(std::move(window)) {}

  std::shared_ptr<platform::Window> window() override { return window_; }
  void setCanChooseFiles(bool can) override { set("canChooseFiles", can); }
  void setCanChooseDirectories(bool can) override { set("canChooseDirectories", can); }
  void setAllowsMultipleSelection(bool allows) override { set("allowsMultipleSelection", allows); }
  void setResolvesAliases(bool resolves) override { set("resolvesAliases", resolves); }
  void setCanCreateDirectories(bool can) override { set("canCreateDirectories", can); }
  void setShowsResizeIndicator(bool shows) override { set("showsResizeIndicator", shows); }
  void setShowsHiddenFiles(bool shows) override { set("showsHiddenFiles", shows); }
  void setAllowedFileTypes(const std::vector<std::string>& types) override {
    set("allowedFileTypes", types);
  }

  int runModal() override {
    kit_.enter("OpenPanel.runModal");
    Json answer = owner_.nextPanelAnswer().value_or(Json{{"response", 0}});
    auto parent = window_->parentInternal();
    const auto& f = window_->frameInternal();
    settings_["frame"] = {f.x, f.y, f.width, f.height};
    settings_["level"] = window_->levelInternal();
    settings_["collectionBehavior"] = window_->collectionBehavior();
    settings_["parent"] = parent ? Json(parent->objectId()) : Json(nullptr);
    owner_.recordPanel(settings_);
    kit_.record({{"op", "openPanel.runModal"}, {"settings", settings_}});
    window_->setVisibleInternal(true);
    owner_.runModalWork(answer);
    window_->setVisibleInternal(false);
    for (const auto& u : answer.value("urls", Json::array())) {
      if (auto path = stringMember(u, "path"))
        urls_.push_back({true, *path, "file://" + *path});
      else
        urls_.push_back({false, "", stringMember(u, "url").value_or("")});
    }
    if (auto n = exactInt64(answer.value("raiseAfter", Json()))) raiseAfter_ = *n;
    return static_cast<int>(exactInt64(answer.value("response", Json(0))).value_or(0));
  }
  std::size_t urlCount() override { return kit_.enter("OpenPanel.URLs"), urls_.size(); }
  platform::Url urlAt(std::size_t index) override {
    kit_.enter("OpenPanel.URLs");
    if (raiseAfter_ && static_cast<std::int64_t>(index) >= *raiseAfter_) {
      throw platform::PlatformException("NSInternalInconsistencyException",
                                        "the panel's URLs went away");
    }
    return urls_.at(index);
  }

 private:
  template <class V>
  void set(const char* key, const V& value) {
    kit_.enter(std::string("OpenPanel.") + key);
    settings_[key] = value;
  }

  SimAppKit& kit_;
  SimDragAndDrop& owner_;
  std::shared_ptr<SimWindow> window_;
  Json settings_ = Json::object();
  std::vector<platform::Url> urls_;
  std::optional<std::int64_t> raiseAfter_;
};

}  // namespace

std::shared_ptr<platform::OpenPanel> SimDragAndDrop::openPanel() {
  kit_.enter("OpenPanels.openPanel");
  auto window = makeSimObject<SimWindow>(kit_.shared_from_this(), kit_.simClass("NSOpenPanel"),
                                         panelInitialFrame_);
  return std::make_shared<SimOpenPanel>(kit_, *this, std::move(window));
}

}  // namespace kestrune::sim
