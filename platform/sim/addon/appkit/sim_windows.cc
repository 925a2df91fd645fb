// The simulated windows: frame, content view, ordering and key status,
// child windows and the private corner radius.
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

using platform::Value;

SimWindow::SimWindow(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                     const platform::Rect& frame)
    : SimObjectBase(std::move(kit), std::move(cls), "window"), frame_(frame) {}

void SimWindow::publish() {
  frameView_ = makeSimObject<SimView>(kitRef(), kit().simClass("NSThemeFrame"),
                                      platform::Rect{0, 0, frame_.width, frame_.height});
  frameView_->frameViewOf = std::dynamic_pointer_cast<SimWindow>(shared_from_this());
}

SimWindow::~SimWindow() = default;

void SimWindow::enter(const char* op) const { kit().enter(std::string("Window.") + op); }

void SimWindow::change(const char* op, Json value) const {
  enter(op);
  kit().record(
      {{"op", std::string("window.") + op}, {"window", objectId()}, {"value", std::move(value)}});
}

platform::Rect SimWindow::frame() const { return enter("frame"), frame_; }

void SimWindow::setFrame(const platform::Rect& frame, bool display) {
  change("setFrame", {frame.x, frame.y, frame.width, frame.height});
  setFrameInternal(frame);
  if (display) ++displayCount_;
}

void SimWindow::setFrameInternal(const platform::Rect& frame) {
  frame_ = frame;
  frameView_->setFrameInternal({0, 0, frame.width, frame.height});
  if (auto content = contentViewInternal()) {
    dynamic_cast<SimViewCore&>(*content).setFrameInternal({0, 0, frame.width, frame.height});
  }
}

std::shared_ptr<platform::View> SimWindow::contentView() const {
  return enter("contentView"), contentViewInternal();
}

void SimWindow::setContentView(std::shared_ptr<platform::View> view) {
  enter("setContentView");
  kit().record({{"op", "window.setContentView"},
                {"window", objectId()},
                {"view", view ? Json(dynamic_cast<SimNode&>(*view).objectId()) : Json(nullptr)}});
  setContentViewInternal(std::move(view));
}

void SimWindow::setContentViewInternal(std::shared_ptr<platform::View> view) {
  if (auto old = content_.lock()) {
    if (dynamic_cast<SimViewLinks&>(*old).superviewLink.lock() ==
        std::static_pointer_cast<platform::View>(frameView_)) {
      simDetachView(*old);
    }
  }
  content_.reset();
  if (!view) return;
  simDetachView(*view);
  dynamic_cast<SimViewLinks&>(*view).superviewLink =
      std::static_pointer_cast<platform::View>(frameView_);
  frameView_->subviewList.push_back(view);
  dynamic_cast<SimViewCore&>(*view).setFrameInternal({0, 0, frame_.width, frame_.height});
  content_ = view;
}

std::shared_ptr<SimScreen> SimWindow::screenInternal() const {
  std::shared_ptr<SimScreen> best;
  double bestArea = 0;
  for (const auto& s : kit().screens()) {
    auto screen = std::static_pointer_cast<SimScreen>(s);
    auto overlap = platform::intersectionRect(frame_, screen->frameInternal());
    if (overlap.width * overlap.height > bestArea) {
      bestArea = overlap.width * overlap.height;
      best = screen;
    }
  }
  return best;
}

std::shared_ptr<platform::Screen> SimWindow::screen() const {
  return enter("screen"), screenInternal();
}

platform::Point SimWindow::convertPointToScreen(platform::Point point) const {
  enter("convertPointToScreen");
  return {frame_.x + point.x, frame_.y + point.y};
}

void SimWindow::displayIfNeeded() {
  enter("displayIfNeeded");
  ++displayCount_;
}

int SimWindow::level() const { return enter("level"), level_; }
void SimWindow::setLevel(int level) { change("setLevel", level), level_ = level; }
std::uint64_t SimWindow::collectionBehavior() const {
  return enter("collectionBehavior"), collection_;
}
void SimWindow::setCollectionBehavior(std::uint64_t behavior) {
  change("setCollectionBehavior", behavior), collection_ = behavior;
}
bool SimWindow::isExcludedFromWindowsMenu() const {
  return enter("isExcludedFromWindowsMenu"), excludedFromMenu_;
}
void SimWindow::setExcludedFromWindowsMenu(bool excluded) {
  change("setExcludedFromWindowsMenu", excluded), excludedFromMenu_ = excluded;
}
bool SimWindow::isVisible() const { return enter("isVisible"), visible_; }

void SimWindow::orderFrontRegardless() {
  change("orderFrontRegardless", true);
  visible_ = true;
  kit().noteOrderedFront(std::dynamic_pointer_cast<SimWindow>(shared_from_this()));
}

void SimWindow::orderOut() {
  change("orderOut", true);
  visible_ = false;
  kit().resignKey(*this);
}

void SimWindow::makeKeyAndOrderFront() {
  change("makeKeyAndOrderFront", true);
  visible_ = true;
  auto self = std::dynamic_pointer_cast<SimWindow>(shared_from_this());
  kit().noteOrderedFront(self);
  kit().requestKey(self);
}

bool SimWindow::isKeyWindow() const { return enter("isKeyWindow"), kit().isKey(*this); }

void SimWindow::resignKeyWindow() {
  change("resignKeyWindow", true);
  kit().resignKey(*this);
}

bool SimWindow::canBecomeKeyInternal() {
  return simClass()->callGetter(*this, "canBecomeKeyWindow", false);
}

void SimWindow::setBackgroundColor(const platform::Color& color) {
  change("setBackgroundColor", SimLayer::colorToJson(color));
  background_ = color;
}
void SimWindow::setOpaque(bool opaque) { change("setOpaque", opaque), opaque_ = opaque; }
void SimWindow::setHasShadow(bool shadow) { change("setHasShadow", shadow), shadow_ = shadow; }
void SimWindow::setReleasedWhenClosed(bool released) {
  change("setReleasedWhenClosed", released), releasedWhenClosed_ = released;
}
bool SimWindow::ignoresMouseEvents() const { return enter("ignoresMouseEvents"), ignoresMouse_; }
void SimWindow::setIgnoresMouseEvents(bool ignores) {
  change("setIgnoresMouseEvents", ignores), ignoresMouse_ = ignores;
}
void SimWindow::setAcceptsMouseMovedEvents(bool accepts) {
  change("setAcceptsMouseMovedEvents", accepts), acceptsMouseMoved_ = accepts;
}

void SimWindow::addChildWindow(std::shared_ptr<platform::Window> child, platform::Ordering place) {
  enter("addChildWindow");
  if (!child) return;
  kit().record({{"op", "window.addChildWindow"},
                {"window", objectId()},
                {"child", dynamic_cast<SimNode&>(*child).objectId()}});
  removeChildWindow(child);
  children_.push_back(child);
  if (auto* sim = dynamic_cast<SimWindow*>(child.get())) {
    sim->parent_ = std::dynamic_pointer_cast<SimWindow>(shared_from_this());
  }
}

void SimWindow::removeChildWindow(const std::shared_ptr<platform::Window>& child) {
  enter("removeChildWindow");
  std::erase_if(children_, [&](const auto& w) {
    auto held = w.lock();
    return !held || held == child;
  });
  if (auto* sim = dynamic_cast<SimWindow*>(child.get()); sim && sim->parent_.lock().get() == this) {
    sim->parent_.reset();
  }
}

void SimWindow::closedByHost() {
  visible_ = false;
  kit().resignKey(*this);
}

std::optional<Value> SimWindow::invokeBuiltIn(std::string_view selector,
                                              std::span<const Value> arguments) {
  if (selector == "_setCornerRadius:") {
    if (!arguments.empty()) {
      if (auto* d = std::get_if<double>(&arguments[0])) privateCornerRadius_ = *d;
    }
    return Value{std::monostate{}};
  }
  if (selector == "_cornerRadius") return Value{privateCornerRadius_};
  return std::nullopt;
}

Json SimWindow::describe() const {
  Json out = SimNode::describe();
  out["frame"] = {frame_.x, frame_.y, frame_.width, frame_.height};
  out["level"] = level_;
  out["visible"] = visible_;
  out["key"] = kit().isKey(*this);
  out["canBecomeKey"] = const_cast<SimWindow*>(this)->canBecomeKeyInternal();
  out["excludedFromWindowsMenu"] = excludedFromMenu_;
  out["collectionBehavior"] = collection_;
  out["ignoresMouseEvents"] = ignoresMouse_;
  out["acceptsMouseMovedEvents"] = acceptsMouseMoved_;
  out["opaque"] = opaque_;
  out["hasShadow"] = shadow_;
  out["releasedWhenClosed"] = releasedWhenClosed_;
  if (background_) out["backgroundColor"] = SimLayer::colorToJson(*background_);
  out["privateCornerRadius"] = privateCornerRadius_;
  out["displayCount"] = displayCount_;
  Json children = Json::array();
  for (const auto& w : children_) {
    if (auto held = w.lock()) children.push_back(dynamic_cast<SimNode&>(*held).objectId());
  }
  out["children"] = std::move(children);
  auto content = contentViewInternal();
  out["contentView"] = content ? Json(dynamic_cast<SimNode&>(*content).objectId()) : Json(nullptr);
  out["frameView"] = frameView_->describe();
  return out;
}

}  // namespace kestrune::sim
