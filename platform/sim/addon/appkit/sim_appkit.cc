#include "platform/sim/addon/appkit/sim_appkit.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "kestrune/platform/platform_exception.h"
#include "platform/sim/addon/appkit/sim_drag.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/appkit/sim_services.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {

using platform::Value;

std::optional<CallRule> CallRule::fromJson(const Json& value) {
  CallRule rule;
  if (value.is_boolean()) {
    if (!value.get<bool>()) return std::nullopt;
    rule.always = true;
    return rule;
  }
  if (!value.is_array()) return std::nullopt;
  for (const auto& n : value) {
    if (auto call = exactInt64(n); call && *call > 0) rule.calls.insert(*call);
  }
  return rule;
}

SimAppKit::SimAppKit(SimAppKitHooks hooks) : hooks_(std::move(hooks)) {
  haptics_ = std::make_unique<SimHaptics>(*this);
  activities_ = std::make_unique<SimProcessActivities>(*this);
  appleEvents_ = std::make_unique<SimAppleEvents>(*this);
  drag_ = std::make_unique<SimDragAndDrop>(*this);
}

SimAppKit::~SimAppKit() = default;

std::shared_ptr<SimAppKit> SimAppKit::create(const Json& world, SimAppKitHooks hooks) {
  std::shared_ptr<SimAppKit> kit(new SimAppKit(std::move(hooks)));
  kit->addBuiltInClasses();
  kit->loadWorld(world);
  return kit;
}

// --- world ---

namespace {

platform::ImplementationRef constantGetter(const std::string& className,
                                           const std::string& selector, bool answer) {
  return std::make_shared<platform::Implementation>(
      className + " " + selector, [answer](platform::Object&, std::string_view) { return answer; });
}

SimClassKind kindFromText(const std::string& text) {
  if (text == "view") return SimClassKind::view;
  if (text == "visualEffectView") return SimClassKind::visualEffectView;
  if (text == "window") return SimClassKind::window;
  if (text == "layer") return SimClassKind::layer;
  if (text == "object") return SimClassKind::object;
  throw WorldError("appkit class kind must be object, view, visualEffectView, window or layer: " +
                   text);
}

}  // namespace

std::shared_ptr<SimClass> SimAppKit::addClass(const std::string& name,
                                              std::shared_ptr<SimClass> superclass, int kind) {
  auto cls = std::make_shared<SimClass>(*this, name, std::move(superclass), SimClassKind(kind));
  classes_[name] = cls;
  return cls;
}

void SimAppKit::addBuiltInClasses() {
  auto object = addClass("NSObject", nullptr, int(SimClassKind::object));
  auto view = addClass("NSView", object, int(SimClassKind::view));
  addClass("NSThemeFrame", view, int(SimClassKind::view));
  addClass("NSVisualEffectView", view, int(SimClassKind::visualEffectView));
  addClass("CALayer", object, int(SimClassKind::layer));
  auto window = addClass("NSWindow", object, int(SimClassKind::window));
  auto panel = addClass("NSPanel", window, int(SimClassKind::window));
  addClass("NSOpenPanel", panel, int(SimClassKind::window));

  window->setOwnMethod("canBecomeKeyWindow",
                       {constantGetter("NSWindow", "canBecomeKeyWindow", true), "c16@0:8"});
  window->setOwnMethod("canBecomeMainWindow",
                       {constantGetter("NSWindow", "canBecomeMainWindow", true), "c16@0:8"});
  // The system draws a window as active while it is key in the active application.
  for (const char* selector : {"hasActiveAppearance", "_hasActiveAppearance"}) {
    auto body = [this](platform::Object& self, std::string_view) {
      auto* w = dynamic_cast<SimWindow*>(&self);
      return w && active_ && isKey(*w);
    };
    window->setOwnMethod(selector, {std::make_shared<platform::Implementation>(
                                        std::string("NSWindow ") + selector, body),
                                    "c16@0:8"});
  }
  for (const char* selector : {"_setCornerRadius:", "_cornerRadius", "_setHasActiveAppearance:"}) {
    window->setSelector(selector, true);
  }
}

void SimAppKit::loadClasses(const Json& list) {
  if (!list.is_array()) throw WorldError("appkit.classes must be an array");
  for (const auto& spec : list) {
    auto name = stringMember(spec, "name");
    if (!name || name->empty()) throw WorldError("appkit class without a name");
    std::shared_ptr<SimClass> cls = simClass(*name);
    if (!cls) {
      std::shared_ptr<SimClass> super;
      if (auto superName = stringMember(spec, "superclass")) {
        super = simClass(*superName);
        if (!super)
          throw WorldError("appkit class " + *name + ": unknown superclass " + *superName);
      } else if (!spec.contains("superclass")) {
        super = simClass("NSWindow");
      }
      SimClassKind kind = super ? super->kind() : SimClassKind::object;
      if (auto text = stringMember(spec, "kind")) kind = kindFromText(*text);
      cls = addClass(*name, super, int(kind));
    }
    // A class's method table comes from its first definition only: later
    // changes of the world must not undo replacements the addons made.
    bool firstDefinition = methodTablesSet_.insert(*name).second;
    if (auto it = spec.find("methods"); it != spec.end() && firstDefinition) {
      if (!it->is_object())
        throw WorldError("appkit class " + *name + ": methods must be an object");
      for (const auto& [selector, answer] : it->items()) {
        if (answer.is_null()) {
          cls->removeOwnMethod(selector);
        } else if (answer.is_boolean()) {
          cls->setOwnMethod(selector,
                            {constantGetter(*name, selector, answer.get<bool>()), "c16@0:8"});
        } else {
          throw WorldError("appkit class " + *name + ": method " + selector +
                           " must be a boolean or null");
        }
      }
    }
    if (auto it = spec.find("selectors"); it != spec.end()) {
      if (!it->is_object())
        throw WorldError("appkit class " + *name + ": selectors must be an object");
      for (const auto& [selector, how] : it->items()) {
        if (how.is_null()) {
          cls->removeSelector(selector);
        } else if (how == false) {
          cls->refuseSelector(selector);
        } else if (how == true) {
          cls->setSelector(selector, true);
        } else if (how == "noSignature") {
          cls->setSelector(selector, false);
        } else {
          throw WorldError("appkit class " + *name + ": selector " + selector +
                           " must be true, false or \"noSignature\"");
        }
      }
    }
    if (auto it = spec.find("keys"); it != spec.end()) {
      if (!it->is_object()) throw WorldError("appkit class " + *name + ": keys must be an object");
      for (const auto& [key, state] : it->items()) {
        if (state == "ok")
          cls->setKeyState(key, SimKeyState::ok);
        else if (state == "raise")
          cls->setKeyState(key, SimKeyState::raise);
        else if (state == "absent")
          cls->setKeyState(key, SimKeyState::absent);
        else
          throw WorldError("appkit class " + *name + ": key " + key +
                           " must be ok, raise or absent");
      }
    }
  }
}

void SimAppKit::loadScreens(const Json& list) {
  if (!list.is_array()) throw WorldError("appkit.screens must be an array");
  screens_.clear();
  for (const auto& spec : list) {
    if (!spec.is_object()) throw WorldError("appkit screen must be an object");
    screens_.push_back(std::make_shared<SimScreen>(*this, spec));
  }
}

void SimAppKit::setOsVersion(const std::string& text) {
  platform::OperatingSystemVersion v;
  if (std::sscanf(text.c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch) >= 1) osVersion_ = v;
}

void SimAppKit::loadWorld(const Json& world) {
  if (auto it = world.find("system"); it != world.end() && it->is_object()) {
    if (auto text = stringMember(*it, "osVersion")) setOsVersion(*text);
  }
  screens_.push_back(std::make_shared<SimScreen>(*this, Json::object()));
  auto it = world.find("appkit");
  if (it == world.end()) return;
  if (!it->is_object()) throw WorldError("appkit must be an object");
  configure(*it);
}

void SimAppKit::configure(const Json& section) {
  if (!section.is_object()) throw WorldError("appkit must be an object");
  if (auto it = section.find("classes"); it != section.end()) loadClasses(*it);
  if (auto it = section.find("screens"); it != section.end()) loadScreens(*it);
  if (auto it = section.find("application"); it != section.end()) {
    if (!it->is_object()) throw WorldError("appkit.application must be an object");
    if (auto a = it->find("active"); a != it->end() && a->is_boolean()) setActive(a->get<bool>());
    if (auto d = it->find("delegate"); d != it->end()) {
      delegateSelectors_.clear();
      if (d->is_null()) {
        delegateClass_.reset();
      } else {
        delegateClass_ = stringMember(*d, "class").value_or("NSObject");
        for (const auto& s : d->value("selectors", Json::array())) {
          if (s.is_string()) delegateSelectors_.insert(s.get<std::string>());
        }
      }
    }
  }
  if (auto it = section.find("haptics"); it != section.end()) haptics_->configure(*it);
  if (auto it = section.find("activities"); it != section.end()) activities_->configure(*it);
  if (auto it = section.find("appleEvents"); it != section.end()) appleEvents_->configure(*it);
  drag_->configure(section.value("drag", Json::object()),
                   section.value("openPanel", Json::object()));
  if (auto it = section.find("osVersion"); it != section.end() && it->is_string())
    setOsVersion(it->get<std::string>());
}

// --- objects' services ---

void SimAppKit::enter(std::string_view op) {
  if (hooks_.check) hooks_.check(op);
}

void SimAppKit::record(Json action) const {
  if (hooks_.record) hooks_.record(std::move(action));
}

void SimAppKit::live(const std::string& kind, const void* object, bool added) const {
  if (hooks_.live) hooks_.live(kind, object, added);
}

void SimAppKit::registerView(std::uintptr_t address, std::weak_ptr<platform::View> view) {
  views_[address] = std::move(view);
}

void SimAppKit::unregisterView(std::uintptr_t address) { views_.erase(address); }

std::shared_ptr<SimClass> SimAppKit::simClass(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

// --- key status ---

void SimAppKit::requestKey(const std::shared_ptr<SimWindow>& window) {
  if (!window->canBecomeKeyInternal()) return;
  if (active_) {
    keyWindow_ = window;
    pendingKeyWindow_.reset();
  } else {
    pendingKeyWindow_ = window;
  }
}

bool SimAppKit::isKey(const SimWindow& window) const { return keyWindow_.lock().get() == &window; }

void SimAppKit::resignKey(const SimWindow& window) {
  if (keyWindow_.lock().get() == &window) keyWindow_.reset();
  if (pendingKeyWindow_.lock().get() == &window) pendingKeyWindow_.reset();
}

void SimAppKit::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  record({{"op", "app.active"}, {"value", active}});
  if (active) {
    auto pending = pendingKeyWindow_.lock();
    pendingKeyWindow_.reset();
    if (pending && pending->visibleInternal() && pending->canBecomeKeyInternal())
      keyWindow_ = pending;
  } else {
    pendingKeyWindow_ = keyWindow_;
    keyWindow_.reset();
  }
  auto observers = activeObservers_;
  for (auto& observer : observers) observer(active);
}

void SimAppKit::addActiveObserver(std::function<void(bool)> observer) {
  activeObservers_.push_back(std::move(observer));
}

// --- ObjectRuntime ---

std::shared_ptr<platform::RuntimeClass> SimAppKit::classNamed(std::string_view name) {
  enter("ObjectRuntime.classNamed");
  return simClass(name);
}

std::shared_ptr<platform::RuntimeClass> SimAppKit::defineClass(
    std::string_view name, const std::shared_ptr<platform::RuntimeClass>& superclass) {
  enter("ObjectRuntime.defineClass");
  auto super = std::dynamic_pointer_cast<SimClass>(superclass);
  if (auto existing = simClass(name))
    return existing->simSuperclass() == super ? existing : nullptr;
  if (!super) return nullptr;
  record({{"op", "class.define"}, {"class", name}, {"superclass", super->className()}});
  return addClass(std::string(name), super, int(super->kind()));
}

// --- WindowSystem ---

std::shared_ptr<platform::View> SimAppKit::viewAtAddress(std::uintptr_t address) {
  enter("WindowSystem.viewAtAddress");
  auto it = views_.find(address);
  return it == views_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<platform::View> SimAppKit::createView(
    const std::shared_ptr<platform::RuntimeClass>& viewClass, const platform::Rect& frame) {
  enter("WindowSystem.createView");
  auto cls = std::dynamic_pointer_cast<SimClass>(viewClass);
  if (!cls) throw platform::PlatformException("NSInvalidArgumentException", "no view class");
  auto view = makeView(cls, frame);
  record({{"op", "view.create"},
          {"view", dynamic_cast<SimNode&>(*view).objectId()},
          {"class", cls->className()},
          {"frame", {frame.x, frame.y, frame.width, frame.height}}});
  return view;
}

std::shared_ptr<platform::View> SimAppKit::makeView(const std::shared_ptr<SimClass>& cls,
                                                    const platform::Rect& frame) {
  for (const auto& [name, make] : viewMakers_) {
    if (cls->isKindOf(name)) return make(cls, frame);
  }
  if (cls->kind() == SimClassKind::visualEffectView) {
    return makeSimObject<SimVisualEffectView>(shared_from_this(), cls, frame);
  }
  if (cls->kind() == SimClassKind::view)
    return makeSimObject<SimView>(shared_from_this(), cls, frame);
  throw platform::PlatformException("NSInvalidArgumentException",
                                    cls->className() + " is not a view class");
}

void SimAppKit::setViewMaker(const std::string& className, ViewMaker maker) {
  viewMakers_[className] = std::move(maker);
}

std::shared_ptr<platform::Window> SimAppKit::createPanel(
    const std::shared_ptr<platform::RuntimeClass>& panelClass, const platform::Rect& contentRect,
    std::uint64_t styleMask) {
  enter("WindowSystem.createPanel");
  auto cls = std::dynamic_pointer_cast<SimClass>(panelClass);
  if (!cls || cls->kind() != SimClassKind::window || !cls->isKindOf("NSPanel")) {
    throw platform::PlatformException("NSInvalidArgumentException", "not a panel class");
  }
  auto panel = makeSimObject<SimWindow>(shared_from_this(), cls, contentRect);
  record({{"op", "panel.create"},
          {"window", panel->objectId()},
          {"class", cls->className()},
          {"frame", {contentRect.x, contentRect.y, contentRect.width, contentRect.height}},
          {"styleMask", styleMask}});
  windowOrder_.push_back(panel);
  return panel;
}

std::shared_ptr<platform::Screen> SimAppKit::mainScreen() {
  enter("WindowSystem.mainScreen");
  return screens_.empty() ? nullptr : screens_.front();
}

std::vector<std::shared_ptr<platform::Screen>> SimAppKit::screens() {
  enter("WindowSystem.screens");
  return screens_;
}

// --- Application ---

void SimAppKit::activateIgnoringOtherApps(bool ignoreOthers) {
  enter("Application.activateIgnoringOtherApps");
  record({{"op", "app.activateIgnoringOtherApps"}, {"value", ignoreOthers}});
  setActive(true);
}

std::optional<std::string> SimAppKit::delegateClassName() const {
  const_cast<SimAppKit*>(this)->enter("Application.delegate");
  return delegateClass_;
}

bool SimAppKit::delegateRespondsToSelector(std::string_view selector) const {
  const_cast<SimAppKit*>(this)->enter("Application.delegateRespondsToSelector");
  return delegateClass_ && delegateSelectors_.count(selector) > 0;
}

void SimAppKit::postEvent(const platform::ApplicationEvent& event, bool atStart) {
  enter("Application.postEvent");
  ++postedEvents_;
  record({{"op", "app.postEvent"},
          {"type", event.type},
          {"atStart", atStart},
          {"location", {event.location.x, event.location.y}},
          {"modifierFlags", event.modifierFlags},
          {"timestamp", event.timestamp},
          {"windowNumber", event.windowNumber},
          {"subtype", event.subtype},
          {"data1", event.data1},
          {"data2", event.data2}});
}

bool SimAppKit::isOperatingSystemAtLeast(platform::OperatingSystemVersion v) const {
  return std::tie(osVersion_.major, osVersion_.minor, osVersion_.patch) >=
         std::tie(v.major, v.minor, v.patch);
}

platform::Haptics& SimAppKit::haptics() { return *haptics_; }
platform::ProcessActivities& SimAppKit::activities() { return *activities_; }
platform::AppleEvents& SimAppKit::appleEvents() { return *appleEvents_; }

// --- test side ---

namespace {

platform::Rect rectFromJson(const Json& value, platform::Rect fallback) {
  if (!value.is_array() || value.size() != 4) return fallback;
  platform::Rect r;
  double* fields[] = {&r.x, &r.y, &r.width, &r.height};
  for (int i = 0; i < 4; ++i) {
    auto n = jsonNumber(value[i]);
    if (!n) throw WorldError("a frame is [x, y, width, height] of numbers");
    *fields[i] = *n;
  }
  return r;
}

}  // namespace

std::shared_ptr<platform::View> SimAppKit::createViewFromSpec(const Json& spec,
                                                              const platform::Rect& fallbackFrame) {
  if (!spec.is_object()) throw WorldError("a view is an object");
  auto className = stringMember(spec, "class").value_or("NSView");
  auto cls = simClass(className);
  if (!cls ||
      (cls->kind() != SimClassKind::view && cls->kind() != SimClassKind::visualEffectView)) {
    throw WorldError("not a view class: " + className);
  }
  platform::Rect frame = rectFromJson(spec.value("frame", Json()), fallbackFrame);
  auto view = makeView(cls, frame);
  if (auto* effect = dynamic_cast<SimVisualEffectView*>(view.get())) {
    effect->setMaskImageInternal(spec.value("maskImage", false));
  }
  auto& core = dynamic_cast<SimViewCore&>(*view);
  auto& links = dynamic_cast<SimViewLinks&>(*view);
  if (spec.value("wantsLayer", false)) view->setWantsLayer(true);
  if (auto mask = exactInt64(spec.value("autoresizingMask", Json())))
    view->setAutoresizingMask(unsigned(*mask));
  for (const auto& sub : spec.value("subviews", Json::array())) {
    auto child =
        createViewFromSpec(sub, {0, 0, core.frameInternal().width, core.frameInternal().height});
    dynamic_cast<SimViewLinks&>(*child).superviewLink = view;
    links.subviewList.push_back(child);
  }
  return view;
}

std::shared_ptr<SimWindow> SimAppKit::createHostWindow(const Json& spec) {
  if (!spec.is_object()) throw WorldError("a window is an object");
  auto className = stringMember(spec, "class").value_or("NSWindow");
  auto cls = simClass(className);
  if (!cls || cls->kind() != SimClassKind::window)
    throw WorldError("not a window class: " + className);
  platform::Rect frame = rectFromJson(spec.value("frame", Json()), {0, 800, 600, 200});
  auto window = makeSimObject<SimWindow>(shared_from_this(), cls, frame);
  if (auto level = exactInt64(spec.value("level", Json()))) window->setLevel(int(*level));
  Json content = spec.value("contentView", Json::object());
  window->setContentViewInternal(createViewFromSpec(content, {0, 0, frame.width, frame.height}));
  for (const auto& sub : spec.value("frameSubviews", Json::array())) {
    auto child = createViewFromSpec(sub, {0, 0, frame.width, frame.height});
    dynamic_cast<SimViewLinks&>(*child).superviewLink =
        std::static_pointer_cast<platform::View>(window->frameView());
    window->frameView()->subviewList.insert(window->frameView()->subviewList.begin(), child);
  }
  hostWindows_[window->objectId()] = window;
  windowOrder_.push_back(window);
  if (spec.value("visible", true)) {
    window->setVisibleInternal(true);
    noteOrderedFront(window);
  }
  record({{"op", "host.createWindow"}, {"window", window->objectId()}, {"class", className}});
  return window;
}

std::shared_ptr<SimWindow> SimAppKit::hostWindow(std::uint64_t id) const {
  auto it = hostWindows_.find(id);
  return it == hostWindows_.end() ? nullptr : it->second;
}

bool SimAppKit::closeWindow(std::uint64_t id) {
  auto it = hostWindows_.find(id);
  if (it == hostWindows_.end()) return false;
  auto window = std::move(it->second);
  hostWindows_.erase(it);
  window->closedByHost();
  record({{"op", "host.closeWindow"}, {"window", id}});
  return true;
}

void SimAppKit::closeAllWindows() {
  while (!hostWindows_.empty()) closeWindow(hostWindows_.begin()->first);
}

void SimAppKit::noteOrderedFront(const std::shared_ptr<SimWindow>& window) {
  std::erase_if(windowOrder_, [&](const auto& w) {
    auto held = w.lock();
    return !held || held == window;
  });
  // Front of its level: before the first window of the same or a lower level.
  auto it = std::find_if(windowOrder_.begin(), windowOrder_.end(), [&](const auto& w) {
    return w.lock()->levelInternal() <= window->levelInternal();
  });
  windowOrder_.insert(it, window);
}

std::vector<std::shared_ptr<SimWindow>> SimAppKit::visibleWindows() const {
  std::vector<std::shared_ptr<SimWindow>> out;
  for (const auto& w : windowOrder_) {
    if (auto held = w.lock(); held && held->visibleInternal()) out.push_back(held);
  }
  return out;
}

Json SimAppKit::describeWindows() const {
  Json out = Json::array();
  for (const auto& w : windowOrder_) {
    if (auto held = w.lock()) out.push_back(held->describe());
  }
  return out;
}

Json SimAppKit::describeClasses() const {
  Json out = Json::array();
  for (const auto& [name, cls] : classes_) out.push_back(cls->describe());
  return out;
}

Json SimAppKit::describeApplication() const {
  return {{"active", active_},
          {"delegate", delegateClass_ ? Json(*delegateClass_) : Json(nullptr)},
          {"postedEvents", postedEvents_},
          {"hapticsPerformed", haptics_->performedCount()},
          {"activities", activities_->describe()},
          {"appleEvents", appleEvents_->describe()}};
}

}  // namespace kestrune::sim
