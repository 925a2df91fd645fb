#include "platform/sim/desktop/sim_desktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "kestrune/platform/dispatcher.h"
#include "platform/sim/desktop/sim_desktop_control.h"
#include "platform/sim/desktop/sim_desktop_world.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

using platform::AXCopyResult;
using platform::AXMultipleCopyResult;
using platform::AXSettableResult;
using platform::AXValue;

namespace {

struct SimReference : AXElement::Reference {
  using Reference::Reference;
  std::atomic<float> timeout{0};  // seconds; 0: the platform default
};

const std::set<std::string>& editableRoles() {
  static const std::set<std::string> roles = {"AXTextField", "AXTextArea", "AXSearchField",
                                              "AXSecureTextField", "AXComboBox"};
  return roles;
}

// Attributes that every element supports, so a missing one has no value
// rather than being unsupported.
const std::set<std::string>& noValueAttributes() {
  static const std::set<std::string> names = {
      "AXTitle",      "AXValue",   "AXDescription",       "AXIdentifier",
      "AXHelp",       "AXSubrole", "AXFocusedUIElement",  "AXFocusedWindow",
      "AXMainWindow", "AXURL",     "AXSelectedTextRange", "AXPlaceholderValue",
      "AXRoleDescription"};
  return names;
}

bool flagOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

void sleepSeconds(const SimContext& context, double seconds) {
  if (seconds <= 0) return;
  if (context.sleep) return context.sleep(seconds);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The part of a UTF-8 text covered by a range of UTF-16 code units; nothing
// when the range does not lie inside the text or cuts a surrogate pair.
std::optional<std::string> utf16Slice(const std::string& text, std::int64_t location,
                                      std::int64_t length) {
  if (location < 0 || length < 0) return std::nullopt;
  std::int64_t unit = 0;
  std::size_t begin = std::string::npos, end = std::string::npos;
  std::size_t i = 0;
  auto mark = [&](std::size_t at) {
    if (unit == location && begin == std::string::npos) begin = at;
    if (unit == location + length && begin != std::string::npos) end = at;
  };
  while (i < text.size()) {
    mark(i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unit += n == 4 ? 2 : 1;
    i += n;
  }
  mark(text.size());
  if (begin == std::string::npos || end == std::string::npos || end > text.size()) {
    return std::nullopt;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::string SimElement::role() const {
  auto it = attributes.find("AXRole");
  if (it != attributes.end() && it->second.isString()) return *it->second.asString();
  return "";
}

// --- construction ---

// The desktop areas of one backend share one simulation.
std::shared_ptr<DesktopSim> SimBackend::desktop() {
  std::lock_guard<std::mutex> guard(desktopMutex_);
  if (!desktop_) desktop_ = DesktopSim::create(context_);
  return desktop_;
}

DesktopSim::DesktopSim(std::shared_ptr<SimContext> context) : context_(std::move(context)) {}

std::shared_ptr<DesktopSim> DesktopSim::create(std::shared_ptr<SimContext> context) {
  std::shared_ptr<DesktopSim> sim(new DesktopSim(context));
  try {
    sim->load(context->world.section("desktop"));
  } catch (const WorldError&) {
    throw;
  } catch (const std::exception& e) {
    // A value of the wrong JSON type deep inside the section.
    throw WorldError(std::string("desktop: ") + e.what());
  }
  if (context->mainThread != nullptr) {
    if (const char* path = std::getenv("KESTRUNE_SIM_CONTROL"); path != nullptr && *path) {
      sim->control_ = std::make_unique<ControlChannel>(*sim, *context->mainThread, path);
    }
  }
  return sim;
}

DesktopSim::~DesktopSim() {
  control_.reset();
  {
    std::lock_guard<std::mutex> guard(timerMutex_);
    stopping_ = true;
  }
  timerWake_.notify_all();
  if (timerThread_.joinable()) timerThread_.join();
}

void DesktopSim::load(const Json& section) {
  if (!section.is_object()) throw WorldError("desktop: the section must be an object");
  std::unique_lock<std::shared_mutex> lock(mutex_);
  auto flag = [&](const char* key, bool fallback) {
    auto it = section.find(key);
    return it != section.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  trusted_ = flag("trusted", true);
  windowListUnavailable_ = flag("windowListUnavailable", false);
  if (auto it = section.find("messagingTimeout"); it != section.end()) {
    auto t = jsonNumber(*it);
    if (!t || *t <= 0) throw WorldError("desktop: \"messagingTimeout\" must be positive seconds");
    defaultTimeout_ = *t;
  }
  if (auto it = section.find("space"); it != section.end()) space_ = exactInt64(*it).value_or(1);
  mainScreen_ = platform::ScreenRect{0, 0, 1512, 982};
  if (auto it = section.find("mainScreen"); it != section.end()) {
    if (it->is_null()) {
      mainScreen_.reset();
    } else {
      auto info = readWindowInfo(Json{{"frame", *it}});
      mainScreen_ = platform::ScreenRect{*info.bounds->x, *info.bounds->y, *info.bounds->width,
                                         *info.bounds->height};
    }
  }
  DesktopWorldLoader loader(*this);
  if (auto it = section.find("apps"); it != section.end()) {
    if (!it->is_array()) throw WorldError("desktop: \"apps\" must be an array");
    for (const auto& app : *it) loader.addApp(app);
  }
  loader.finish();
  if (auto it = section.find("apps"); it != section.end()) {
    for (std::size_t i = 0; i < it->size(); ++i) {
      if (flagOf((*it)[i], "active")) activePid_ = apps_[i].pid;
    }
  }
  if (auto it = section.find("frontmost"); it != section.end()) {
    activePid_ = it->is_null() ? 0 : static_cast<std::int32_t>(exactInt64(*it).value_or(0));
  }
  if (auto it = section.find("windows"); it != section.end()) {
    if (!it->is_array()) throw WorldError("desktop: \"windows\" must be an array");
    for (const auto& entry : *it) windows_.push_back(loader.windowEntry(entry));
  }
  if (auto it = section.find("installed"); it != section.end()) {
    if (!it->is_array()) throw WorldError("desktop: \"installed\" must be an array");
    for (const auto& entry : *it) {
      SimInstalledApp app;
      auto bundle = stringMember(entry, "bundleId");
      auto url = stringMember(entry, "url");
      if (!bundle || !url) throw WorldError("desktop: an installed app needs \"bundleId\" and \"url\"");
      app.bundleId = *bundle;
      app.url = *url;
      if (auto o = entry.find("open"); o != entry.end()) app.open = readResponse(*o, "\"open\"");
      app.openError = stringMember(entry, "error");
      if (auto l = entry.find("launches"); l != entry.end() && l->is_object()) app.launches = *l;
      if (auto l = entry.find("launchWindows"); l != entry.end() && l->is_array()) app.launchWindows = *l;
      installed_.push_back(std::move(app));
    }
  }
}

// --- lookups (lock held) ---

const SimApp* DesktopSim::findApp(std::int32_t pid) const {
  for (const auto& app : apps_) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

SimApp* DesktopSim::findApp(std::int32_t pid) {
  for (auto& app : apps_) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

AXElement DesktopSim::makeElement(std::int32_t pid, std::uint64_t id) const {
  return AXElement(std::make_shared<SimReference>(pid, id));
}

AXAttributeValue DesktopSim::freshen(const AXAttributeValue& stored) const {
  if (const AXElement* e = stored.asElement()) {
    return AXAttributeValue::element(e->isNull() ? AXElement() : makeElement(e->pid(), e->id()));
  }
  if (const auto* items = stored.asArray()) {
    std::vector<AXAttributeValue> copy;
    copy.reserve(items->size());
    for (const auto& item : *items) copy.push_back(freshen(item));
    return AXAttributeValue::array(std::move(copy));
  }
  return stored;
}

std::vector<std::uint64_t> DesktopSim::windowsOf(const SimApp& app) const {
  std::vector<std::uint64_t> windows;
  for (auto id : app.elements.at(0).children) {
    auto it = app.elements.find(id);
    if (it != app.elements.end() && it->second.role() == "AXWindow") windows.push_back(id);
  }
  return windows;
}

std::uint64_t DesktopSim::windowOf(const SimApp& app, std::uint64_t element) const {
  // Parents are set when elements are made, so the climb ends at the
  // application element.
  auto it = app.elements.find(element);
  while (it != app.elements.end() && it->second.parent) {
    if (it->second.id != 0 && it->second.role() == "AXWindow") return it->second.id;
    it = app.elements.find(*it->second.parent);
  }
  return 0;
}

std::string DesktopSim::elementLabel(std::int32_t pid, std::uint64_t id) const {
  if (id == 0) return "app:" + std::to_string(pid);
  if (const SimApp* app = findApp(pid)) {
    auto it = app->elements.find(id);
    if (it != app->elements.end() && !it->second.name.empty()) return it->second.name;
  }
  return "#" + std::to_string(id);
}

// --- time ---

std::optional<AXError> DesktopSim::admit(const AXElement& element) {
  if (element.isNull()) return AXError::illegalArgument;
  double latency = 0;
  bool hang = false;
  double timeout = 0;
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (!trusted_) return AXError::apiDisabled;
    const SimApp* app = findApp(element.pid());
    if (app == nullptr) return AXError::cannotComplete;
    latency = app->latency;
    hang = app->hang || (app->answersLeft && app->answersLeft->fetch_sub(1) <= 0);
    timeout = defaultTimeout_;
  }
  auto* ref = static_cast<SimReference*>(element.reference());
  if (float t = ref->timeout.load(std::memory_order_relaxed); t > 0) timeout = t;
  if (hang || latency > timeout) {
    sleepSeconds(*context_, timeout);
    return AXError::cannotComplete;
  }
  sleepSeconds(*context_, latency);
  return std::nullopt;
}

AXError DesktopSim::setMessagingTimeout(const AXElement& element, float seconds) {
  if (element.isNull() || !(seconds >= 0) || !std::isfinite(seconds)) return AXError::illegalArgument;
  static_cast<SimReference*>(element.reference())->timeout.store(seconds, std::memory_order_relaxed);
  return AXError::success;
}

bool DesktopSim::trusted() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return trusted_;
}

// --- reads ---

AXCopyResult DesktopSim::readLocked(const SimApp& app, const SimElement& element,
                                    const std::string& name) const {
  auto fail = [](AXError e) { return AXCopyResult{e, {}}; };
  auto ok = [](AXAttributeValue v) { return AXCopyResult{AXError::success, std::move(v)}; };
  if (auto it = element.errors.find(name); it != element.errors.end()) return fail(it->second);
  if (element.unsupported.count(name)) return fail(AXError::attributeUnsupported);
  bool isApp = element.id == 0;
  bool treeHidden = isApp && app.needsManualAccessibility && !app.manualAccessibility;
  if ((name == "AXChildren" || name == "AXWindows") && treeHidden) {
    return ok(AXAttributeValue::array({}));
  }
  if (auto it = element.attributes.find(name); it != element.attributes.end()) {
    return ok(freshen(it->second));
  }
  auto elementList = [&](const std::vector<std::uint64_t>& ids) {
    std::vector<AXAttributeValue> items;
    items.reserve(ids.size());
    for (auto id : ids) items.push_back(AXAttributeValue::element(makeElement(app.pid, id)));
    return AXAttributeValue::array(std::move(items));
  };
  auto focusValue = [&](const SimFocus& focus) {
    if (focus.kind == SimFocus::Kind::null) return ok({});
    if (focus.kind == SimFocus::Kind::element && app.elements.count(focus.id)) {
      return ok(AXAttributeValue::element(makeElement(app.pid, focus.id)));
    }
    return fail(AXError::noValue);
  };
  if (name == "AXChildren") return ok(elementList(element.children));
  if (isApp) {
    if (name == "AXWindows") return ok(elementList(windowsOf(app)));
    if (name == "AXFocusedUIElement") return focusValue(app.focused);
    if (name == "AXFocusedWindow") return focusValue(app.focusedWindow);
    if (name == "AXMainWindow") return focusValue(app.mainWindow);
    if (name == "AXFrontmost") return ok(AXAttributeValue::boolean(activePid_ == app.pid));
    if (name == "AXHidden") return ok(AXAttributeValue::boolean(app.hidden));
  } else {
    if (name == "AXParent") {
      return ok(AXAttributeValue::element(makeElement(app.pid, element.parent.value_or(0))));
    }
    bool isWindow = element.role() == "AXWindow";
    if (name == "AXWindow" || name == "AXTopLevelUIElement") {
      std::uint64_t window = isWindow ? 0 : windowOf(app, element.id);
      if (window != 0) return ok(AXAttributeValue::element(makeElement(app.pid, window)));
      return fail(AXError::noValue);
    }
    if (name == "AXFocused") {
      bool focused = isWindow ? app.focusedWindow.kind == SimFocus::Kind::element &&
                                    app.focusedWindow.id == element.id
                              : app.focused.kind == SimFocus::Kind::element &&
                                    app.focused.id == element.id;
      return ok(AXAttributeValue::boolean(focused));
    }
    if (isWindow && name == "AXMain") {
      return ok(AXAttributeValue::boolean(app.mainWindow.kind == SimFocus::Kind::element &&
                                          app.mainWindow.id == element.id));
    }
    if (isWindow && name == "AXMinimized") return ok(AXAttributeValue::boolean(false));
  }
  if (noValueAttributes().count(name)) return fail(AXError::noValue);
  return fail(AXError::attributeUnsupported);
}

template <class Result, class Read>
Result DesktopSim::readElement(const AXElement& element, Read&& read) {
  if (auto error = admit(element)) return Result{*error, {}};
  std::shared_lock<std::shared_mutex> lock(mutex_);
  const SimApp* app = findApp(element.pid());
  if (app == nullptr) return Result{AXError::cannotComplete, {}};
  auto it = app->elements.find(element.id());
  if (it == app->elements.end()) return Result{AXError::invalidUIElement, {}};
  return read(*app, it->second);
}

AXCopyResult DesktopSim::copyAttribute(const AXElement& element, const std::string& name) {
  return readElement<AXCopyResult>(element, [&](const SimApp& app, const SimElement& e) {
    return readLocked(app, e, name);
  });
}

AXMultipleCopyResult DesktopSim::copyAttributes(const AXElement& element,
                                                const std::vector<std::string>& names,
                                                std::uint32_t options) {
  return readElement<AXMultipleCopyResult>(element, [&](const SimApp& app, const SimElement& e) {
    AXMultipleCopyResult result{AXError::success, {}};
    result.values.reserve(names.size());
    for (const auto& name : names) {
      AXCopyResult read = readLocked(app, e, name);
      if (!read.ok()) {
        if (options & platform::kAXCopyMultipleAttributeOptionStopOnError) {
          return AXMultipleCopyResult{read.error, {}};
        }
        result.values.push_back(AXAttributeValue::value(AXValue::error(read.error)));
      } else {
        result.values.push_back(std::move(read.value));
      }
    }
    return result;
  });
}

AXMultipleCopyResult DesktopSim::copyAttributeNames(const AXElement& element) {
  return readElement<AXMultipleCopyResult>(element, [&](const SimApp& app, const SimElement& e) {
    std::set<std::string> names;
    for (const auto& [name, value] : e.attributes) names.insert(name);
    names.insert("AXChildren");
    if (element.id() == 0) {
      for (const char* n : {"AXWindows", "AXFocusedUIElement", "AXFocusedWindow", "AXMainWindow",
                            "AXFrontmost", "AXHidden"}) {
        names.insert(n);
      }
    } else {
      names.insert("AXParent");
      names.insert("AXFocused");
      if (e.role() == "AXWindow") {
        names.insert("AXMain");
        names.insert("AXMinimized");
      } else if (windowOf(app, element.id()) != 0) {
        names.insert("AXWindow");
        names.insert("AXTopLevelUIElement");
      }
    }
    for (const auto& name : e.unsupported) names.erase(name);
    AXMultipleCopyResult result{AXError::success, {}};
    for (const auto& name : names) result.values.push_back(AXAttributeValue::string(name));
    return result;
  });
}

bool DesktopSim::settableLocked(const SimApp&, const SimElement& element,
                                const std::string& name) const {
  if (element.notSettable.count(name)) return false;
  if (element.settable.count(name)) return true;
  if (element.id == 0) {
    return name == "AXManualAccessibility" || name == "AXEnhancedUserInterface" ||
           name == "AXFrontmost";
  }
  std::string role = element.role();
  if (role == "AXWindow") {
    return name == "AXPosition" || name == "AXSize" || name == "AXMain" || name == "AXFocused" ||
           name == "AXMinimized";
  }
  if (editableRoles().count(role)) {
    return name == "AXValue" || name == "AXFocused" || name == "AXSelectedTextRange";
  }
  return false;
}

AXSettableResult DesktopSim::isSettable(const AXElement& element, const std::string& name) {
  return readElement<AXSettableResult>(element, [&](const SimApp& app, const SimElement& e) {
    if (auto err = e.errors.find(name); err != e.errors.end()) return AXSettableResult{err->second, false};
    if (e.unsupported.count(name)) return AXSettableResult{AXError::attributeUnsupported, false};
    return AXSettableResult{AXError::success, settableLocked(app, e, name)};
  });
}

AXCopyResult DesktopSim::copyParameterized(const AXElement& element, const std::string& name,
                                           const AXAttributeValue& parameter) {
  return readElement<AXCopyResult>(element, [&](const SimApp&, const SimElement& e) {
    if (auto err = e.errors.find(name); err != e.errors.end()) return AXCopyResult{err->second, {}};
    if (name != "AXStringForRange") return AXCopyResult{AXError::parameterizedAttributeUnsupported, {}};
    auto range = parameter.asRange();
    if (!range) return AXCopyResult{AXError::illegalArgument, {}};
    std::optional<std::string> text = e.text;
    if (auto v = e.attributes.find("AXValue"); v != e.attributes.end() && v->second.isString()) {
      text = *v->second.asString();
    }
    if (!text) return AXCopyResult{AXError::noValue, {}};
    auto slice = utf16Slice(*text, range->location, range->length);
    if (!slice) return AXCopyResult{AXError::illegalArgument, {}};
    return AXCopyResult{AXError::success, AXAttributeValue::string(std::move(*slice))};
  });
}

// --- writes ---

namespace {

Json valueJson(const AXAttributeValue& value,
               const std::function<std::string(const AXElement&)>& label) {
  using Kind = AXAttributeValue::Kind;
  switch (value.kind()) {
    case Kind::null: return nullptr;
    case Kind::string: return *value.asString();
    case Kind::integer: return *value.asInteger();
    case Kind::real: return *value.asNumber();
    case Kind::boolean: return *value.asBoolean();
    case Kind::element: return Json{{"element", label(*value.asElement())}};
    case Kind::url: return Json{{"url", *value.asURL()}};
    case Kind::array: {
      Json items = Json::array();
      for (const auto& item : *value.asArray()) items.push_back(valueJson(item, label));
      return items;
    }
    case Kind::value: {
      const AXValue& v = *value.asAXValue();
      if (auto p = v.getPoint()) return Json{{"point", {p->x, p->y}}};
      if (auto s = v.getSize()) return Json{{"size", {s->width, s->height}}};
      if (auto r = v.getRect()) return Json{{"rect", {r->origin.x, r->origin.y, r->size.width, r->size.height}}};
      if (auto r = v.getRange()) return Json{{"range", {r->location, r->length}}};
      if (auto e = v.getError()) return Json{{"error", platform::code(*e)}};
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

Json DesktopSim::valueToJson(const AXAttributeValue& value) const {
  return valueJson(value, [this](const AXElement& e) { return elementLabel(e.pid(), e.id()); });
}

void DesktopSim::updateWindowEntry(std::int32_t pid, std::uint64_t window) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return;
  auto it = app->elements.find(window);
  if (it == app->elements.end()) return;
  auto pos = it->second.attributes.find("AXPosition");
  auto size = it->second.attributes.find("AXSize");
  for (auto& entry : windows_) {
    if (entry.element != window || entry.elementPid != pid) continue;
    if (!entry.info.bounds) entry.info.bounds = platform::WindowBoundsInfo{};
    if (pos != it->second.attributes.end()) {
      if (auto p = pos->second.asPoint()) {
        entry.info.bounds->x = p->x;
        entry.info.bounds->y = p->y;
      }
    }
    if (size != it->second.attributes.end()) {
      if (auto s = size->second.asSize()) {
        entry.info.bounds->width = s->width;
        entry.info.bounds->height = s->height;
      }
    }
  }
}

AXError DesktopSim::setAttribute(const AXElement& element, const std::string& name,
                                 const AXAttributeValue& value) {
  AXError result = AXError::success;
  Notices notices;
  std::string label;
  if (auto error = admit(element)) {
    result = *error;
  } else {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    result = setLocked(element.pid(), element.id(), name, value, notices);
  }
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    label = element.isNull() ? "" : elementLabel(element.pid(), element.id());
    context_->log.record({{"op", "ax-set"},
                          {"pid", element.pid()},
                          {"element", label},
                          {"attribute", name},
                          {"value", valueToJson(value)},
                          {"result", platform::code(result)}});
  }
  post(std::move(notices));
  return result;
}

AXError DesktopSim::setLocked(std::int32_t pid, std::uint64_t id, const std::string& name,
                              const AXAttributeValue& value, Notices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return AXError::cannotComplete;
  auto it = app->elements.find(id);
  if (it == app->elements.end()) return AXError::invalidUIElement;
  SimElement& e = it->second;
  if (auto err = e.setErrors.find(name); err != e.setErrors.end()) return err->second;
  if (e.unsupported.count(name)) return AXError::attributeUnsupported;
  if (!settableLocked(*app, e, name)) return AXError::attributeUnsupported;
  bool isWindow = id != 0 && e.role() == "AXWindow";
  if (name == "AXFocused") {
    auto on = value.asBoolean();
    if (!on) return AXError::illegalArgument;
    if (*on && !e.focusIgnored) {
      if (isWindow) raiseWindowLocked(*app, id, notices);
      else focusLocked(*app, e.focusLandsOn ? e.focusLandsOn : id, notices);
    }
    return AXError::success;
  }
  if (id == 0 && (name == "AXManualAccessibility" || name == "AXEnhancedUserInterface")) {
    auto on = value.asBoolean();
    if (!on) return AXError::illegalArgument;
    e.attributes[name] = value;
    if (*on) app->manualAccessibility = true;
    return AXError::success;
  }
  if (id == 0 && name == "AXFrontmost") {
    if (value.asBoolean().value_or(false)) activateLocked(pid, notices);
    return AXError::success;
  }
  if (isWindow && name == "AXMain") {
    if (value.asBoolean().value_or(false)) raiseWindowLocked(*app, id, notices);
    return AXError::success;
  }
  if (name == "AXSelectedTextRange" && !value.asRange()) return AXError::illegalArgument;
  if (name == "AXPosition" && !value.asPoint()) return AXError::illegalArgument;
  if (name == "AXSize" && !value.asSize()) return AXError::illegalArgument;
  e.attributes[name] = value;
  if (name == "AXPosition" || name == "AXSize") {
    if (isWindow) {
      updateWindowEntry(pid, id);
      notices.push_back(axNotice(pid, id, name == "AXPosition" ? "AXWindowMoved" : "AXWindowResized"));
    } else {
      notices.push_back(axNotice(pid, id, name == "AXPosition" ? "AXMoved" : "AXResized"));
    }
  } else if (name == "AXValue") {
    notices.push_back(axNotice(pid, id, "AXValueChanged"));
  } else if (name == "AXSelectedTextRange") {
    notices.push_back(axNotice(pid, id, "AXSelectedTextChanged"));
  } else if (name == "AXTitle") {
    notices.push_back(axNotice(pid, id, "AXTitleChanged"));
  }
  return AXError::success;
}

DesktopSim::Notice DesktopSim::axNotice(std::int32_t pid, std::uint64_t element, std::string name) {
  Notice n;
  n.kind = Notice::Kind::ax;
  n.pid = pid;
  n.element = element;
  n.name = std::move(name);
  return n;
}

DesktopSim::Notice DesktopSim::workspaceNotice(platform::WorkspaceNotification name,
                                               std::int32_t pid) {
  Notice n;
  n.kind = Notice::Kind::workspace;
  n.pid = pid;
  n.workspace = name;
  if (const SimApp* app = findApp(pid)) n.app = appRefLocked(*app);
  return n;
}

AXError DesktopSim::performAction(const AXElement& element, const std::string& action) {
  AXError result = AXError::success;
  Notices notices;
  if (auto error = admit(element)) {
    result = *error;
  } else {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    result = [&] {
      SimApp* app = findApp(element.pid());
      if (app == nullptr) return AXError::cannotComplete;
      auto it = app->elements.find(element.id());
      if (it == app->elements.end()) return AXError::invalidUIElement;
      SimElement& e = it->second;
      if (auto err = e.setErrors.find(action); err != e.setErrors.end()) return err->second;
      std::string role = e.role();
      bool supported = e.actions.count(action) > 0 ||
                       (action == "AXRaise" && role == "AXWindow") ||
                       (action == "AXPress" && (role == "AXButton" || role == "AXLink"));
      if (!supported) return AXError::actionUnsupported;
      if (action == "AXRaise" && role == "AXWindow") raiseWindowLocked(*app, e.id, notices);
      return AXError::success;
    }();
  }
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    context_->log.record({{"op", "ax-action"},
                          {"pid", element.pid()},
                          {"element", element.isNull() ? "" : elementLabel(element.pid(), element.id())},
                          {"action", action},
                          {"result", platform::code(result)}});
  }
  post(std::move(notices));
  return result;
}

// --- changes of focus and order (exclusive lock held) ---

bool DesktopSim::makeKeyWindowLocked(SimApp& app, std::uint64_t window, Notices& notices) {
  auto is = [&](const SimFocus& f) { return f.kind == SimFocus::Kind::element && f.id == window; };
  bool mainChanged = !is(app.mainWindow);
  bool focusedChanged = !is(app.focusedWindow);
  bringWindowsForward(app.pid, window);
  if (mainChanged) {
    app.mainWindow = {SimFocus::Kind::element, window};
    notices.push_back(axNotice(app.pid, window, "AXMainWindowChanged"));
  }
  if (focusedChanged) {
    app.focusedWindow = {SimFocus::Kind::element, window};
    notices.push_back(axNotice(app.pid, window, "AXFocusedWindowChanged"));
  }
  return focusedChanged;
}

void DesktopSim::focusLocked(SimApp& app, std::uint64_t element, Notices& notices) {
  if (!app.elements.count(element)) return;
  if (std::uint64_t window = windowOf(app, element); window != 0) {
    app.elements.at(window).windowFocus = element;
    makeKeyWindowLocked(app, window, notices);
  }
  if (app.focused.kind == SimFocus::Kind::element && app.focused.id == element) return;
  app.focused = {SimFocus::Kind::element, element};
  notices.push_back(axNotice(app.pid, element, "AXFocusedUIElementChanged"));
}

void DesktopSim::raiseWindowLocked(SimApp& app, std::uint64_t window, Notices& notices) {
  if (!app.elements.count(window)) return;
  if (!makeKeyWindowLocked(app, window, notices)) return;
  std::uint64_t focus = app.elements.at(window).windowFocus;
  if (focus != 0 && app.elements.count(focus)) {
    app.focused = {SimFocus::Kind::element, focus};
    notices.push_back(axNotice(app.pid, focus, "AXFocusedUIElementChanged"));
  } else if (app.focused.kind == SimFocus::Kind::element && windowOf(app, app.focused.id) != window) {
    // A window that never had a focused element gets none when raised.
    app.focused = {SimFocus::Kind::noValue, 0};
    notices.push_back(axNotice(app.pid, 0, "AXFocusedUIElementChanged"));
  }
}

void DesktopSim::bringWindowsForward(std::int32_t pid, std::uint64_t onlyWindow) {
  auto moves = [&](const SimWindowEntry& w) {
    bool owned = w.info.ownerPid && *w.info.ownerPid == pid;
    bool normal = w.info.layer.value_or(0) == 0;
    if (!owned || !normal) return false;
    return onlyWindow == 0 || (w.element == onlyWindow && w.elementPid == pid);
  };
  std::vector<SimWindowEntry> moved, rest;
  for (auto& w : windows_) (moves(w) ? moved : rest).push_back(std::move(w));
  if (moved.empty()) {
    windows_ = std::move(rest);
    return;
  }
  auto at = std::find_if(rest.begin(), rest.end(),
                         [](const SimWindowEntry& w) { return w.info.layer.value_or(0) <= 0; });
  rest.insert(at, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  windows_ = std::move(rest);
}

void DesktopSim::activateLocked(std::int32_t pid, Notices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return;
  if (app->hidden) {
    app->hidden = false;
    notices.push_back(workspaceNotice(platform::WorkspaceNotification::didUnhideApplication, pid));
  }
  bringWindowsForward(pid, 0);
  if (activePid_ == pid) return;
  std::int32_t previous = activePid_;
  activePid_ = pid;
  if (previous != 0 && findApp(previous) != nullptr) {
    notices.push_back(axNotice(previous, 0, "AXApplicationDeactivated"));
    notices.push_back(
        workspaceNotice(platform::WorkspaceNotification::didDeactivateApplication, previous));
  }
  notices.push_back(axNotice(pid, 0, "AXApplicationActivated"));
  notices.push_back(workspaceNotice(platform::WorkspaceNotification::didActivateApplication, pid));
}

void DesktopSim::unhideLocked(std::int32_t pid, Notices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr || !app->hidden) return;
  app->hidden = false;
  notices.push_back(axNotice(pid, 0, "AXApplicationShown"));
  notices.push_back(workspaceNotice(platform::WorkspaceNotification::didUnhideApplication, pid));
}

// --- notifications ---

void DesktopSim::post(Notices notices) {
  if (notices.empty() || context_->mainThread == nullptr) return;
  platform::MainDispatcher& loop = *context_->mainThread;
  for (auto& notice : notices) {
    if (notice.kind == Notice::Kind::ax) {
      std::vector<std::pair<std::weak_ptr<SimObserver>, void*>> targets;
      {
        std::lock_guard<std::mutex> guard(observersMutex_);
        for (const auto& weak : observers_) {
          auto observer = weak.lock();
          if (!observer || observer->pid() != notice.pid) continue;
          for (void* context : observer->contextsFor(notice.element, notice.name)) {
            targets.emplace_back(observer, context);
          }
        }
      }
      for (auto& [weak, ctx] : targets) {
        AXElement element = makeElement(notice.pid, notice.element);
        loop.post([weak = weak, ctx = ctx, element, name = notice.name] {
          if (auto observer = weak.lock()) observer->deliver(element, name, ctx);
        });
      }
    } else {
      std::vector<platform::Workspace::ObserverToken> tokens;
      {
        std::lock_guard<std::mutex> guard(observersMutex_);
        for (const auto& [token, entry] : workspaceObservers_) {
          if (entry.first == notice.workspace) tokens.push_back(token);
        }
      }
      if (tokens.empty()) continue;
      std::weak_ptr<DesktopSim> self = weak_from_this();
      loop.post([self, tokens, name = notice.workspace, app = notice.app] {
        auto sim = self.lock();
        if (!sim) return;
        for (auto token : tokens) {
          platform::WorkspaceObserver observer;
          {
            std::lock_guard<std::mutex> guard(sim->observersMutex_);
            auto it = sim->workspaceObservers_.find(token);
            if (it == sim->workspaceObservers_.end()) continue;
            observer = it->second.second;
          }
          observer(name, app);
        }
      });
    }
  }
}

void DesktopSim::forgetObserver(const SimObserver* observer) {
  std::lock_guard<std::mutex> guard(observersMutex_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const std::weak_ptr<SimObserver>& w) {
                                    auto o = w.lock();
                                    return !o || o.get() == observer;
                                  }),
                   observers_.end());
}

platform::Workspace::ObserverToken DesktopSim::addWorkspaceObserver(
    platform::WorkspaceNotification name, platform::WorkspaceObserver observer) {
  std::lock_guard<std::mutex> guard(observersMutex_);
  auto token = nextToken_++;
  workspaceObservers_[token] = {name, std::move(observer)};
  return token;
}

void DesktopSim::removeWorkspaceObserver(platform::Workspace::ObserverToken token) {
  std::lock_guard<std::mutex> guard(observersMutex_);
  workspaceObservers_.erase(token);
}

// --- timers ---

void DesktopSim::schedule(double delay, std::function<void()> work) {
  std::lock_guard<std::mutex> guard(timerMutex_);
  if (stopping_) return;
  auto due = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(std::max(0.0, delay)));
  timers_.emplace(due, std::move(work));
  if (!timerThread_.joinable()) timerThread_ = std::thread([this] { runTimers(); });
  timerWake_.notify_all();
}

void DesktopSim::runTimers() {
  std::unique_lock<std::mutex> lock(timerMutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      timerWake_.wait(lock);
      continue;
    }
    auto first = timers_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      timerWake_.wait_until(lock, first->first);
      continue;
    }
    auto work = std::move(first->second);
    timers_.erase(first);
    lock.unlock();
    work();
    lock.lock();
  }
}

// --- window list, screen ---

std::optional<std::vector<platform::WindowInfo>> DesktopSim::windowList(std::uint32_t options,
                                                                        std::uint32_t relativeTo) {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  if (windowListUnavailable_) return std::nullopt;
  auto offScreenReason = [&](const SimWindowEntry& w) {
    if (w.info.ownerPid) {
      for (const auto& app : apps_) {
        if (app.pid == *w.info.ownerPid && app.hidden) return true;
      }
    }
    if (w.element != 0) {
      if (const SimApp* app = findApp(w.elementPid)) {
        auto it = app->elements.find(w.element);
        if (it != app->elements.end()) {
          auto m = it->second.attributes.find("AXMinimized");
          if (m != it->second.attributes.end() && m->second.asBoolean().value_or(false)) return true;
        }
      }
    }
    return false;
  };
  std::optional<std::size_t> relativeIndex;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    if (relativeTo != 0 && windows_[i].info.number &&
        *windows_[i].info.number == static_cast<std::int64_t>(relativeTo)) {
      relativeIndex = i;
    }
  }
  bool above = options & platform::kWindowListOptionOnScreenAboveWindow;
  bool below = options & platform::kWindowListOptionOnScreenBelowWindow;
  bool including = options & platform::kWindowListOptionIncludingWindow;
  bool onScreenOnly = (options & platform::kWindowListOptionOnScreenOnly) || above || below;
  std::vector<platform::WindowInfo> list;
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const SimWindowEntry& w = windows_[i];
    bool off = offScreenReason(w);
    bool onScreen = w.info.isOnscreen.value_or(true) && !off;
    if (relativeTo != 0 && (above || below || including)) {
      if (!relativeIndex) continue;
      bool self = i == *relativeIndex;
      bool keep = (self && including) || (above && i < *relativeIndex) || (below && i > *relativeIndex);
      if (!keep) continue;
      if (!self && !onScreen) continue;
    } else if (onScreenOnly && !onScreen) {
      continue;
    }
    if ((options & platform::kWindowListExcludeDesktopElements) && w.desktopElement) continue;
    platform::WindowInfo info = w.info;
    if (off && info.isOnscreen) info.isOnscreen = false;
    list.push_back(std::move(info));
  }
  return list;
}

std::optional<platform::ScreenRect> DesktopSim::mainScreen() {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return mainScreen_;
}

}  // namespace kestrune::sim
