#include "platform/sim/addon/appkit/sim_objects.h"

#include <cctype>

namespace kestrune::sim {

using platform::Value;

// --- classes ---

SimClass::SimClass(SimAppKit& kit, std::string name, std::shared_ptr<SimClass> superclass,
                   SimClassKind kind)
    : kit_(kit), name_(std::move(name)), superclass_(std::move(superclass)), kind_(kind) {}

std::string SimClass::name() const {
  kit_.enter("RuntimeClass.name");
  return name_;
}

std::shared_ptr<platform::RuntimeClass> SimClass::superclass() const {
  kit_.enter("RuntimeClass.superclass");
  return superclass_;
}

std::optional<platform::Method> SimClass::instanceMethod(std::string_view selector) const {
  kit_.enter("RuntimeClass.instanceMethod");
  return methodInternal(selector);
}

std::optional<platform::Method> SimClass::methodInternal(std::string_view selector) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (auto it = c->methods_.find(selector); it != c->methods_.end()) return it->second;
  }
  return std::nullopt;
}

bool SimClass::addMethod(std::string_view selector, platform::ImplementationRef implementation,
                         std::string typeEncoding) {
  kit_.enter("RuntimeClass.addMethod");
  if (!implementation || methods_.count(selector)) return false;
  kit_.record({{"op", "class.addMethod"},
               {"class", name_},
               {"selector", selector},
               {"implementation", implementation->name()}});
  methods_[std::string(selector)] = {std::move(implementation), std::move(typeEncoding)};
  return true;
}

platform::ImplementationRef SimClass::replaceMethod(std::string_view selector,
                                                    platform::ImplementationRef implementation,
                                                    std::string typeEncoding) {
  kit_.enter("RuntimeClass.replaceMethod");
  if (!implementation) return nullptr;
  kit_.record({{"op", "class.replaceMethod"},
               {"class", name_},
               {"selector", selector},
               {"implementation", implementation->name()}});
  auto it = methods_.find(selector);
  if (it == methods_.end()) {
    methods_[std::string(selector)] = {std::move(implementation), std::move(typeEncoding)};
    return nullptr;
  }
  auto previous = std::move(it->second.implementation);
  // class_replaceMethod keeps the existing type encoding.
  it->second.implementation = std::move(implementation);
  return previous;
}

namespace {

template <class List>
void setAssociatedIn(List& list, const void* key, Value value) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  if (std::holds_alternative<std::monostate>(value)) {
    if (it != list.end()) list.erase(it);
  } else if (it != list.end()) {
    it->second = std::move(value);
  } else {
    list.emplace_back(key, std::move(value));
  }
}

template <class List>
Value associatedIn(const List& list, const void* key) {
  for (const auto& [k, v] : list) {
    if (k == key) return v;
  }
  return std::monostate{};
}

Json associatedToJson(const std::vector<std::pair<const void*, Value>>& list) {
  Json out = Json::array();
  for (const auto& entry : list) out.push_back(valueToJson(entry.second));
  return out;
}

}  // namespace

void SimClass::setAssociatedObject(const void* key, Value value) {
  kit_.enter("RuntimeClass.setAssociatedObject");
  kit_.record(
      {{"op", "class.setAssociatedObject"}, {"class", name_}, {"value", valueToJson(value)}});
  setAssociatedIn(associated_, key, std::move(value));
}

Value SimClass::associatedObject(const void* key) const {
  kit_.enter("RuntimeClass.associatedObject");
  return associatedIn(associated_, key);
}

bool SimClass::isKindOf(std::string_view name) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (c->name_ == name) return true;
  }
  return false;
}

bool SimClass::callGetter(platform::Object& self, std::string_view selector, bool fallback) const {
  auto method = methodInternal(selector);
  return method ? method->implementation->call(self, selector) : fallback;
}

void SimClass::setOwnMethod(const std::string& selector, platform::Method method) {
  methods_[selector] = std::move(method);
}

void SimClass::removeOwnMethod(const std::string& selector) { methods_.erase(selector); }

void SimClass::setSelector(const std::string& selector, bool hasSignature) {
  selectors_[selector] = hasSignature ? Answer::withSignature : Answer::withoutSignature;
}

void SimClass::refuseSelector(const std::string& selector) {
  selectors_[selector] = Answer::refused;
}

void SimClass::removeSelector(const std::string& selector) { selectors_.erase(selector); }

std::optional<bool> SimClass::selectorSignature(std::string_view selector) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (auto it = c->selectors_.find(selector); it != c->selectors_.end()) {
      if (it->second == Answer::refused) return std::nullopt;
      return it->second == Answer::withSignature;
    }
    if (c->methods_.count(selector)) return true;
  }
  return std::nullopt;
}

void SimClass::setKeyState(const std::string& key, SimKeyState state) { keys_[key] = state; }

SimKeyState SimClass::keyState(std::string_view key) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (auto it = c->keys_.find(key); it != c->keys_.end()) return it->second;
  }
  return SimKeyState::absent;
}

void SimClass::requireKey(std::string_view key) const {
  switch (keyState(key)) {
    case SimKeyState::absent:
      throw platform::PlatformException(
          "NSUnknownKeyException", "[<" + name_ +
                                       "> setValue:forUndefinedKey:]: this class is not key value "
                                       "coding-compliant for the key " +
                                       std::string(key) + ".");
    case SimKeyState::raise:
      throw platform::PlatformException("NSInvalidArgumentException",
                                        "value refused for the key " + std::string(key));
    case SimKeyState::ok:
      break;
  }
}

Json SimClass::describe() const {
  Json methods = Json::object();
  for (const auto& [selector, method] : methods_) {
    methods[selector] = {{"implementation", method.implementation->serial()},
                         {"name", method.implementation->name()},
                         {"typeEncoding", method.typeEncoding}};
  }
  Json selectors = Json::object();
  for (const auto& [selector, answer] : selectors_) {
    selectors[selector] = answer == Answer::refused         ? Json(false)
                          : answer == Answer::withSignature ? Json(true)
                                                            : Json("noSignature");
  }
  return {{"name", name_},
          {"superclass", superclass_ ? Json(superclass_->name_) : Json(nullptr)},
          {"methods", std::move(methods)},
          {"selectors", std::move(selectors)},
          {"associated", associatedToJson(associated_)}};
}

Json valueToJson(const Value& value) {
  struct Visitor {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return d; }
    Json operator()(const std::shared_ptr<platform::Object>& o) const {
      if (!o) return nullptr;
      auto* node = dynamic_cast<const SimNode*>(o.get());
      if (!node) return {{"object", "foreign"}};
      return {{"object", node->objectId()}, {"class", node->simClass()->className()}};
    }
    Json operator()(const platform::ImplementationRef& imp) const {
      if (!imp) return nullptr;
      return {{"implementation", imp->serial()}, {"name", imp->name()}};
    }
  };
  return std::visit(Visitor{}, value);
}

// --- every object ---

SimNode::SimNode(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                 std::string liveKind)
    : kit_(std::move(kit)),
      class_(std::move(cls)),
      liveKind_(std::move(liveKind)),
      id_(kit_->nextObjectId()) {
  kit_->live(liveKind_, this, true);
}

SimNode::~SimNode() { kit_->live(liveKind_, this, false); }

bool SimNode::answersSelector(std::string_view selector) const {
  return class_->selectorSignature(selector).has_value();
}

namespace {

// "_cornerRadius" -> "_setCornerRadius:", "contentView" -> "setContentView:".
std::string setterFor(std::string_view getter) {
  std::size_t underscores = 0;
  while (underscores < getter.size() && getter[underscores] == '_') ++underscores;
  std::string out(getter.substr(0, underscores));
  out += "set";
  if (underscores < getter.size()) {
    out += char(std::toupper(static_cast<unsigned char>(getter[underscores])));
    out += getter.substr(underscores + 1);
  }
  out += ':';
  return out;
}

}  // namespace

Value SimNode::invokeSelector(platform::Object& self, std::string_view selector,
                              std::span<const Value> arguments) {
  kit_->enter("Object.invoke:" + std::string(selector));
  if (!answersSelector(selector)) {
    throw platform::PlatformException(
        "NSInvalidArgumentException",
        "unrecognized selector sent to instance: " + std::string(selector));
  }
  Json args = Json::array();
  for (const auto& a : arguments) args.push_back(valueToJson(a));
  kit_->record({{"op", "object.invoke"},
                {"object", id_},
                {"class", class_->className()},
                {"selector", selector},
                {"arguments", std::move(args)}});
  if (auto result = invokeBuiltIn(selector, arguments)) return *result;
  if (!selector.empty() && selector.back() == ':') {
    values_[std::string(selector)] = arguments.empty() ? Value{} : arguments.front();
    return std::monostate{};
  }
  if (auto it = values_.find(setterFor(selector)); it != values_.end()) return it->second;
  return std::monostate{};
}

void SimNode::setKeyValue(std::string_view key, const Value& value) {
  kit_->enter("Object.setValueForKey:" + std::string(key));
  class_->requireKey(key);
  kit_->record({{"op", "object.setValueForKey"},
                {"object", id_},
                {"key", key},
                {"value", valueToJson(value)}});
  values_[std::string(key)] = value;
}

void SimNode::setAssociated(const void* key, Value value) {
  kit_->enter("Object.setAssociatedObject");
  kit_->record(
      {{"op", "object.setAssociatedObject"}, {"object", id_}, {"value", valueToJson(value)}});
  setAssociatedIn(associated_, key, std::move(value));
}

Value SimNode::associated(const void* key) const {
  kit_->enter("Object.associatedObject");
  return associatedIn(associated_, key);
}

void SimNode::describeCommon(Json& out) const {
  out["id"] = id_;
  out["class"] = class_->className();
  if (!associated_.empty()) out["associated"] = associatedToJson(associated_);
  if (!values_.empty()) {
    Json values = Json::object();
    for (const auto& [k, v] : values_) values[k] = valueToJson(v);
    out["values"] = std::move(values);
  }
}

Json SimNode::describe() const {
  Json out = Json::object();
  describeCommon(out);
  return out;
}

// --- views ---

std::shared_ptr<SimWindow> SimViewCore::windowInternal() const {
  const SimViewLinks* at = this;
  std::shared_ptr<platform::View> hold;
  while (at) {
    if (auto window = at->frameViewOf.lock()) return window;
    hold = at->superviewLink.lock();
    at = dynamic_cast<const SimViewLinks*>(hold.get());
  }
  return nullptr;
}

void SimViewCore::setFrameInternal(const platform::Rect& frame) {
  platform::Size old = frame_.size();
  frame_ = frame;
  if (auto* layer = dynamic_cast<SimLayer*>(layer_.get()))
    layer->setFrameInternal({0, 0, frame.width, frame.height});
  double dw = frame.width - old.width, dh = frame.height - old.height;
  if (dw == 0 && dh == 0) return;
  for (const auto& sub : subviewList) {
    auto& core = dynamic_cast<SimViewCore&>(*sub);
    platform::Rect f = core.frame_;
    if (core.autoresizing_ & platform::kViewWidthSizable) f.width = std::max(0.0, f.width + dw);
    if (core.autoresizing_ & platform::kViewHeightSizable) f.height = std::max(0.0, f.height + dh);
    core.setFrameInternal(f);
  }
}

void simDetachView(platform::View& view) {
  auto& links = dynamic_cast<SimViewLinks&>(view);
  if (auto parent = links.superviewLink.lock()) {
    auto& list = dynamic_cast<SimViewLinks&>(*parent).subviewList;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == &view; }),
        list.end());
  }
  links.superviewLink.reset();
}

// --- screens ---

namespace {

platform::Rect rectFrom(const Json& value, platform::Rect fallback) {
  if (!value.is_array() || value.size() != 4) return fallback;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = jsonNumber(value[i]);
    if (!n) return fallback;
    v[i] = *n;
  }
  return {v[0], v[1], v[2], v[3]};
}

}  // namespace

SimScreen::SimScreen(SimAppKit& kit, const Json& spec) : kit_(kit) {
  frame_ = rectFrom(spec.value("frame", Json()), {0, 0, 1512, 982});
  visible_ = rectFrom(spec.value("visibleFrame", Json()),
                      {frame_.x, frame_.y, frame_.width, frame_.height - 33});
  auto insets = spec.value("safeAreaInsets", Json(std::vector<double>{32, 0, 0, 0}));
  if (insets.is_array() && insets.size() == 4) {
    safeArea_ =
        platform::EdgeInsets{jsonNumber(insets[0]).value_or(0), jsonNumber(insets[1]).value_or(0),
                             jsonNumber(insets[2]).value_or(0), jsonNumber(insets[3]).value_or(0)};
  }
  auto fps = spec.value("maximumFramesPerSecond", Json(120));
  if (auto n = exactInt64(fps)) fps_ = int(*n);
}

platform::Rect SimScreen::frame() const { return kit_.enter("Screen.frame"), frame_; }
platform::Rect SimScreen::visibleFrame() const {
  return kit_.enter("Screen.visibleFrame"), visible_;
}
std::optional<platform::EdgeInsets> SimScreen::safeAreaInsets() const {
  kit_.enter("Screen.safeAreaInsets");
  return kit_.isOperatingSystemAtLeast({12, 0, 0}) ? safeArea_ : std::nullopt;
}
std::optional<int> SimScreen::maximumFramesPerSecond() const {
  return kit_.enter("Screen.maximumFramesPerSecond"), fps_;
}

Json SimScreen::describe() const {
  Json out = {{"frame", {frame_.x, frame_.y, frame_.width, frame_.height}},
              {"visibleFrame", {visible_.x, visible_.y, visible_.width, visible_.height}}};
  out["maximumFramesPerSecond"] = fps_ ? Json(*fps_) : Json(nullptr);
  return out;
}

// --- windows ---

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
