// Reading the world's "desktop" section into the simulation's state.
#include <algorithm>
#include <cmath>

#include "platform/sim/desktop/sim_desktop_world.h"

#include "platform/sim/desktop/sim_element_ref.h"

namespace kestrune::sim {
namespace {

using platform::AXValue;

std::optional<double> number(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? std::nullopt : jsonNumber(*it);
}

bool flag(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::vector<double> numbers(const Json& value, std::size_t count, const std::string& what) {
  if (!value.is_array() || value.size() != count) {
    throw WorldError("desktop: " + what + " must be an array of " + std::to_string(count) +
                     " numbers");
  }
  std::vector<double> out;
  for (const auto& item : value) {
    auto n = jsonNumber(item);
    if (!n) throw WorldError("desktop: " + what + " must hold numbers");
    out.push_back(*n);
  }
  return out;
}

}  // namespace

SimResponse readResponse(const Json& value, const std::string& what) {
  SimResponse response;
  if (value.is_null()) return response;
  if (value.is_string()) {
    auto s = value.get<std::string>();
    if (s == "accept") return response;
    if (s == "refuse")
      response.kind = SimResponse::Kind::refuse;
    else if (s == "never")
      response.kind = SimResponse::Kind::never;
    else
      throw WorldError("desktop: " + what +
                       " must be \"accept\", \"refuse\", \"never\" or seconds");
    return response;
  }
  if (auto delay = jsonNumber(value); delay && *delay >= 0) {
    response.delay = *delay;
    return response;
  }
  throw WorldError("desktop: " + what + " must be \"accept\", \"refuse\", \"never\" or seconds");
}

platform::WindowInfo readWindowInfo(const Json& entry) {
  platform::WindowInfo info;
  if (auto it = entry.find("number"); it != entry.end()) info.number = exactInt64(*it);
  if (auto it = entry.find("pid"); it != entry.end()) info.ownerPid = exactInt64(*it);
  info.ownerName = stringMember(entry, "ownerName");
  if (auto it = entry.find("layer"); it != entry.end()) info.layer = exactInt64(*it);
  info.name = stringMember(entry, "name");
  if (auto it = entry.find("onScreen"); it != entry.end() && it->is_boolean()) {
    info.isOnscreen = it->get<bool>();
  }
  info.alpha = number(entry, "alpha");
  if (auto it = entry.find("sharingState"); it != entry.end()) info.sharingState = exactInt64(*it);
  if (auto it = entry.find("frame"); it != entry.end()) {
    auto v = numbers(*it, 4, "a window's \"frame\"");
    info.bounds = platform::WindowBoundsInfo{v[0], v[1], v[2], v[3]};
  } else if (auto b = entry.find("bounds"); b != entry.end() && b->is_object()) {
    info.bounds = platform::WindowBoundsInfo{number(*b, "X"), number(*b, "Y"), number(*b, "Width"),
                                             number(*b, "Height")};
  }
  return info;
}

std::optional<platform::ScreenRect> readScreen(const Json& frame) {
  if (frame.is_null()) return std::nullopt;
  auto v = numbers(frame, 4, "a window's \"frame\"");
  return platform::ScreenRect{v[0], v[1], v[2], v[3]};
}

// --- element trees ---

DesktopWorldLoader::DesktopWorldLoader(DesktopState& state) : state_(state) {}

void DesktopWorldLoader::addApp(const Json& json) {
  if (!json.is_object()) throw WorldError("desktop: each of \"apps\" must be an object");
  auto pid = json.contains("pid") ? exactInt64(json["pid"]) : std::nullopt;
  if (!pid || *pid < INT32_MIN || *pid > INT32_MAX) {
    throw WorldError("desktop: an app needs a 32-bit integer \"pid\"");
  }
  for (const auto& existing : state_.apps) {
    if (existing.pid == *pid)
      throw WorldError("desktop: two apps with pid " + std::to_string(*pid));
  }
  SimApp app;
  app.pid = static_cast<std::int32_t>(*pid);
  app.name = stringMember(json, "name");
  app.bundleId = stringMember(json, "bundleId");
  app.bundleURL = stringMember(json, "bundleURL");
  if (auto it = json.find("icon"); it != json.end()) app.icon = readIcon(*it);
  if (auto policy = stringMember(json, "activationPolicy")) {
    if (*policy == "accessory")
      app.policy = platform::ActivationPolicy::accessory;
    else if (*policy == "prohibited")
      app.policy = platform::ActivationPolicy::prohibited;
  }
  app.hidden = flag(json, "hidden", false);
  if (auto it = json.find("activation"); it != json.end())
    app.activation = readResponse(*it, "\"activation\"");
  if (auto it = json.find("unhide"); it != json.end()) app.unhide = readResponse(*it, "\"unhide\"");
  app.latency = std::max(0.0, number(json, "latency").value_or(0));
  app.hang = flag(json, "hang", false);
  if (auto it = json.find("hangAfter"); it != json.end()) {
    auto n = exactInt64(*it);
    if (!n || *n < 0) throw WorldError("desktop: \"hangAfter\" must be a count of requests");
    app.answersLeft = std::make_shared<std::atomic<std::int64_t>>(*n);
  }
  app.observerFails = flag(json, "observerFails", false);
  app.needsManualAccessibility = flag(json, "needsManualAccessibility", false);
  app.manualAccessibility = false;

  SimElement root;
  root.id = 0;
  root.attributes["AXRole"] = AXAttributeValue::string("AXApplication");
  if (app.name) root.attributes["AXTitle"] = AXAttributeValue::string(*app.name);
  app.elements.emplace(0, std::move(root));
  state_.apps.push_back(std::move(app));
  std::size_t index = state_.apps.size() - 1;

  detached_.clear();
  if (auto it = json.find("elements"); it != json.end()) {
    if (!it->is_array()) throw WorldError("desktop: \"elements\" must be an array");
    for (const auto& e : *it) {
      auto id = e.is_object() ? stringMember(e, "id") : std::nullopt;
      if (!id) throw WorldError("desktop: each of \"elements\" needs an \"id\"");
      detached_[*id] = &e;
    }
  }
  // Ids first, so that values may point at any element of any app.
  if (auto it = json.find("children"); it != json.end()) {
    if (!it->is_array()) throw WorldError("desktop: \"children\" must be an array");
    for (const auto& child : *it) collect(index, child, 0);
  }
  pending_.push_back({index, &json});
}

void DesktopWorldLoader::collect(std::size_t appIndex, const Json& root, std::uint64_t rootParent) {
  // Depth first with a stack of its own: a chain of flat elements may be far
  // deeper than the call stack allows.
  std::vector<std::pair<const Json*, std::uint64_t>> stack{{&root, rootParent}};
  while (!stack.empty()) {
    auto [child, parent] = stack.back();
    stack.pop_back();
    const Json* found = child;
    if (child->is_string()) {
      // A name from the app's "elements" list.
      auto it = detached_.find(child->get<std::string>());
      if (it == detached_.end()) {
        throw WorldError("desktop: \"" + child->get<std::string>() +
                         "\" is not in the app's \"elements\" (or is used twice)");
      }
      found = it->second;
      detached_.erase(it);
    }
    const Json& json = *found;
    if (!json.is_object()) throw WorldError("desktop: an element must be an object");
    SimApp& app = state_.apps[appIndex];
    SimElement element;
    element.id = state_.nextElementId++;
    element.parent = parent;
    if (auto name = stringMember(json, "id")) {
      element.name = *name;
      if (!state_.names.emplace(*name, std::make_pair(app.pid, element.id)).second) {
        throw WorldError("desktop: two elements with the id \"" + *name + "\"");
      }
    }
    std::uint64_t id = element.id;
    app.elements.at(parent).children.push_back(id);
    app.elements.emplace(id, std::move(element));
    elementsJson_.push_back({appIndex, id, &json});
    if (auto it = json.find("children"); it != json.end()) {
      if (!it->is_array()) throw WorldError("desktop: \"children\" must be an array");
      // Reversed, so that siblings are taken (and appended) in order.
      for (auto c = it->rbegin(); c != it->rend(); ++c) stack.emplace_back(&*c, id);
    }
  }
}

std::uint64_t DesktopWorldLoader::resolve(const std::string& name, std::int32_t* pid) const {
  auto it = state_.names.find(name);
  if (it == state_.names.end())
    throw WorldError("desktop: no element with the id \"" + name + "\"");
  if (pid) *pid = it->second.first;
  return it->second.second;
}

SimWindowEntry DesktopWorldLoader::windowEntry(const Json& entry) const {
  if (!entry.is_object()) throw WorldError("desktop: a window entry must be an object");
  SimWindowEntry window;
  window.info = readWindowInfo(entry);
  window.desktopElement = flag(entry, "desktopElement", false);
  if (auto name = stringMember(entry, "element"))
    window.element = resolve(*name, &window.elementPid);
  return window;
}

AXAttributeValue DesktopWorldLoader::value(const Json& json) const {
  if (json.is_null()) return AXAttributeValue();
  if (json.is_string()) return AXAttributeValue::string(json.get<std::string>());
  if (json.is_boolean()) return AXAttributeValue::boolean(json.get<bool>());
  if (auto n = exactInt64(json)) return AXAttributeValue::integer(*n);
  if (json.is_number()) return AXAttributeValue::real(json.get<double>());
  if (json.is_array()) {
    std::vector<AXAttributeValue> items;
    for (const auto& item : json) items.push_back(value(item));
    return AXAttributeValue::array(std::move(items));
  }
  if (json.size() != 1) throw WorldError("desktop: a typed value has exactly one key");
  // Both refer into `json` itself: the items() proxy is a temporary.
  const std::string& key = json.begin().key();
  const Json& body = json.begin().value();
  if (key == "point") {
    auto v = numbers(body, 2, "\"point\"");
    return AXAttributeValue::value(AXValue::point(v[0], v[1]));
  }
  if (key == "size") {
    auto v = numbers(body, 2, "\"size\"");
    return AXAttributeValue::value(AXValue::size(v[0], v[1]));
  }
  if (key == "rect") {
    auto v = numbers(body, 4, "\"rect\"");
    return AXAttributeValue::value(AXValue::rect(v[0], v[1], v[2], v[3]));
  }
  if (key == "range") {
    auto v = numbers(body, 2, "\"range\"");
    return AXAttributeValue::value(
        AXValue::range(static_cast<std::int64_t>(v[0]), static_cast<std::int64_t>(v[1])));
  }
  if (key == "error") {
    auto c = exactInt64(body);
    if (!c) throw WorldError("desktop: \"error\" takes an integer code");
    return AXAttributeValue::value(AXValue::error(static_cast<AXError>(*c)));
  }
  if (key == "url") {
    if (!body.is_string()) throw WorldError("desktop: \"url\" takes a string");
    return AXAttributeValue::url(body.get<std::string>());
  }
  if (key == "real") {
    auto n = jsonNumber(body);
    if (!n) throw WorldError("desktop: \"real\" takes a number");
    return AXAttributeValue::real(*n);
  }
  if (key == "element") {
    if (!body.is_string()) throw WorldError("desktop: \"element\" takes an element id");
    std::int32_t pid = 0;
    std::uint64_t id = resolve(body.get<std::string>(), &pid);
    return AXAttributeValue::element(makeSimElement(pid, id));
  }
  if (key == "elements") {
    if (!body.is_array()) throw WorldError("desktop: \"elements\" takes element ids");
    std::vector<AXAttributeValue> items;
    for (const auto& item : body) {
      if (!item.is_string()) throw WorldError("desktop: \"elements\" takes element ids");
      std::int32_t pid = 0;
      std::uint64_t id = resolve(item.get<std::string>(), &pid);
      items.push_back(AXAttributeValue::element(makeSimElement(pid, id)));
    }
    return AXAttributeValue::array(std::move(items));
  }
  throw WorldError("desktop: unknown typed value \"" + key + "\"");
}

void DesktopWorldLoader::fillElement(SimElement& element, const Json& json) const {
  auto put = [&](const char* key, const char* attribute) {
    if (auto it = json.find(key); it != json.end()) element.attributes[attribute] = value(*it);
  };
  put("role", "AXRole");
  put("subrole", "AXSubrole");
  put("title", "AXTitle");
  put("value", "AXValue");
  put("description", "AXDescription");
  put("identifier", "AXIdentifier");
  put("help", "AXHelp");
  put("minimized", "AXMinimized");
  put("enabled", "AXEnabled");
  if (auto it = json.find("url"); it != json.end() && it->is_string()) {
    element.attributes["AXURL"] = AXAttributeValue::url(it->get<std::string>());
  }
  if (auto it = json.find("selectedRange"); it != json.end()) {
    auto v = numbers(*it, 2, "\"selectedRange\"");
    element.attributes["AXSelectedTextRange"] = AXAttributeValue::value(
        AXValue::range(static_cast<std::int64_t>(v[0]), static_cast<std::int64_t>(v[1])));
  }
  if (auto it = json.find("frame"); it != json.end()) {
    auto v = numbers(*it, 4, "\"frame\"");
    element.attributes["AXPosition"] = AXAttributeValue::value(AXValue::point(v[0], v[1]));
    element.attributes["AXSize"] = AXAttributeValue::value(AXValue::size(v[2], v[3]));
  }
  if (auto it = json.find("position"); it != json.end()) {
    auto v = numbers(*it, 2, "\"position\"");
    element.attributes["AXPosition"] = AXAttributeValue::value(AXValue::point(v[0], v[1]));
  }
  if (auto it = json.find("size"); it != json.end()) {
    auto v = numbers(*it, 2, "\"size\"");
    element.attributes["AXSize"] = AXAttributeValue::value(AXValue::size(v[0], v[1]));
  }
  if (auto it = json.find("attributes"); it != json.end()) {
    if (!it->is_object()) throw WorldError("desktop: \"attributes\" must be an object");
    for (const auto& [name, v] : it->items()) element.attributes[name] = value(v);
  }
  if (auto it = json.find("errors"); it != json.end()) {
    if (!it->is_object()) throw WorldError("desktop: \"errors\" must be an object");
    for (const auto& [name, c] : it->items()) {
      auto code = exactInt64(c);
      if (!code) throw WorldError("desktop: \"errors\" maps names to integer codes");
      element.errors[name] = static_cast<AXError>(*code);
    }
  }
  if (auto it = json.find("setErrors"); it != json.end()) {
    if (!it->is_object()) throw WorldError("desktop: \"setErrors\" must be an object");
    for (const auto& [name, c] : it->items()) {
      auto code = exactInt64(c);
      if (!code) throw WorldError("desktop: \"setErrors\" maps names to integer codes");
      element.setErrors[name] = static_cast<AXError>(*code);
    }
  }
  auto names = [&](const char* key, std::set<std::string>& out) {
    if (auto it = json.find(key); it != json.end()) {
      if (!it->is_array())
        throw WorldError(std::string("desktop: \"") + key + "\" must be an array");
      for (const auto& n : *it) {
        if (!n.is_string()) throw WorldError(std::string("desktop: \"") + key + "\" holds names");
        out.insert(n.get<std::string>());
      }
    }
  };
  names("settable", element.settable);
  names("notSettable", element.notSettable);
  names("actions", element.actions);
  names("unsupported", element.unsupported);
  element.text = stringMember(json, "text");
  if (auto target = stringMember(json, "focusLandsOn"))
    element.focusLandsOn = resolve(*target, nullptr);
  element.focusIgnored = flag(json, "focusIgnored", false);
  if (auto target = stringMember(json, "windowFocus"))
    element.windowFocus = resolve(*target, nullptr);
}

SimFocus DesktopWorldLoader::focus(const Json& app, const char* key) const {
  SimFocus focus;
  auto it = app.find(key);
  if (it == app.end()) return focus;
  if (it->is_null()) {
    focus.kind = SimFocus::Kind::null;
    return focus;
  }
  if (!it->is_string())
    throw WorldError(std::string("desktop: \"") + key + "\" takes an element id");
  focus.kind = SimFocus::Kind::element;
  focus.id = resolve(it->get<std::string>(), nullptr);
  return focus;
}

void DesktopWorldLoader::finish() {
  for (const auto& [appIndex, id, json] : elementsJson_) {
    fillElement(state_.apps[appIndex].elements.at(id), *json);
  }
  for (const auto& [appIndex, json] : pending_) {
    SimApp& app = state_.apps[appIndex];
    SimElement& root = app.elements.at(0);
    std::string role = root.role();
    fillElement(root, *json);
    // The application element keeps its role unless the world overrides it.
    if (!json->contains("role") && !root.attributes.count("AXRole")) {
      root.attributes["AXRole"] = AXAttributeValue::string(role);
    }
    app.focused = focus(*json, "focused");
    app.focusedWindow = focus(*json, "focusedWindow");
    app.mainWindow = focus(*json, "mainWindow");
  }
  elementsJson_.clear();
  pending_.clear();
}

}  // namespace kestrune::sim
