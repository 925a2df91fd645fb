// Lookups over the desktop state, and how the action log names its elements
// and values.
#include "platform/sim/desktop/sim_desktop_state.h"

#include <functional>

namespace kestrune::sim {

using platform::AXValue;

std::string SimElement::role() const {
  auto it = attributes.find("AXRole");
  if (it != attributes.end() && it->second.isString()) return *it->second.asString();
  return "";
}

const SimApp* DesktopState::findApp(std::int32_t pid) const {
  for (const auto& app : apps) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

SimApp* DesktopState::findApp(std::int32_t pid) {
  for (auto& app : apps) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

SimAnswer DesktopState::answerTo(std::int32_t pid) const {
  SimAnswer answer;
  answer.defaultTimeout = defaultTimeout;
  if (!trusted) {
    answer.refusal = AXError::apiDisabled;
    return answer;
  }
  const SimApp* app = findApp(pid);
  if (app == nullptr) {
    answer.refusal = AXError::cannotComplete;
    return answer;
  }
  answer.latency = app->latency;
  answer.hangs = app->hang || (app->answersLeft && app->answersLeft->fetch_sub(1) <= 0);
  return answer;
}

AXError DesktopState::observable(std::int32_t pid, std::uint64_t element) const {
  const SimApp* app = findApp(pid);
  if (!trusted) return AXError::apiDisabled;
  if (app == nullptr) return AXError::cannotComplete;
  if (!app->elements.count(element)) return AXError::invalidUIElement;
  return AXError::success;
}

AXError DesktopState::observerRefusal(std::int32_t pid) const {
  const SimApp* app = findApp(pid);
  if (!trusted) return AXError::apiDisabled;
  if (app == nullptr) return AXError::illegalArgument;
  if (app->observerFails) return AXError::failure;
  return AXError::success;
}

std::vector<std::uint64_t> DesktopState::windowsOf(const SimApp& app) const {
  std::vector<std::uint64_t> found;
  for (auto id : app.elements.at(0).children) {
    auto it = app.elements.find(id);
    if (it != app.elements.end() && it->second.role() == "AXWindow") found.push_back(id);
  }
  return found;
}

std::uint64_t DesktopState::windowOf(const SimApp& app, std::uint64_t element) const {
  // Parents are set when elements are made, so the climb ends at the
  // application element.
  auto it = app.elements.find(element);
  while (it != app.elements.end() && it->second.parent) {
    if (it->second.id != 0 && it->second.role() == "AXWindow") return it->second.id;
    it = app.elements.find(*it->second.parent);
  }
  return 0;
}

void DesktopState::updateWindowEntry(std::int32_t pid, std::uint64_t window) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return;
  auto it = app->elements.find(window);
  if (it == app->elements.end()) return;
  const auto& attributes = it->second.attributes;
  auto pos = attributes.find("AXPosition");
  auto size = attributes.find("AXSize");
  auto point = pos == attributes.end() ? std::nullopt : pos->second.asPoint();
  auto extent = size == attributes.end() ? std::nullopt : size->second.asSize();
  for (auto& entry : windows) {
    if (entry.element != window || entry.elementPid != pid) continue;
    if (!entry.info.bounds) entry.info.bounds = platform::WindowBoundsInfo{};
    if (point) {
      entry.info.bounds->x = point->x;
      entry.info.bounds->y = point->y;
    }
    if (extent) {
      entry.info.bounds->width = extent->width;
      entry.info.bounds->height = extent->height;
    }
  }
}

DesktopNotice DesktopState::axNotice(std::int32_t pid, std::uint64_t element,
                                     std::string name) const {
  DesktopNotice notice;
  notice.kind = DesktopNotice::Kind::ax;
  notice.pid = pid;
  notice.element = element;
  notice.name = std::move(name);
  return notice;
}

DesktopNotice DesktopState::workspaceNotice(platform::WorkspaceNotification name,
                                            std::int32_t pid) const {
  DesktopNotice notice;
  notice.kind = DesktopNotice::Kind::workspace;
  notice.pid = pid;
  notice.workspace = name;
  if (const SimApp* app = findApp(pid)) notice.app = static_cast<const SimAppInfo&>(*app);
  return notice;
}

std::optional<std::string> DesktopState::urlForApplication(const std::string& bundleId) const {
  for (const auto& app : installed) {
    if (app.bundleId == bundleId) return app.url;
  }
  for (const auto& app : apps) {
    if (app.bundleId == bundleId && app.bundleURL) return app.bundleURL;
  }
  return std::nullopt;
}

std::optional<SimInstalledApp> DesktopState::openTarget(const std::string& applicationURL) const {
  std::optional<SimInstalledApp> target;
  for (const auto& app : installed) {
    if (app.url == applicationURL) target = app;
  }
  if (target) return target;
  for (const auto& app : apps) {
    if (app.bundleURL == applicationURL && app.bundleId) {
      target = SimInstalledApp{*app.bundleId, applicationURL, {},
                               std::nullopt,  std::nullopt,   Json::array()};
    }
  }
  return target;
}

// --- names in the action log ---

std::string DesktopState::elementLabel(std::int32_t pid, std::uint64_t id) const {
  if (id == 0) return "app:" + std::to_string(pid);
  if (const SimApp* app = findApp(pid)) {
    auto it = app->elements.find(id);
    if (it != app->elements.end() && !it->second.name.empty()) return it->second.name;
  }
  return "#" + std::to_string(id);
}

std::string DesktopState::labelOf(const AXElement& element) const {
  return element.isNull() ? "" : elementLabel(element.pid(), element.id());
}

namespace {

Json axValueJson(const AXValue& v) {
  if (auto p = v.getPoint()) return Json{{"point", {p->x, p->y}}};
  if (auto s = v.getSize()) return Json{{"size", {s->width, s->height}}};
  if (auto r = v.getRect()) {
    return Json{{"rect", {r->origin.x, r->origin.y, r->size.width, r->size.height}}};
  }
  if (auto r = v.getRange()) return Json{{"range", {r->location, r->length}}};
  if (auto e = v.getError()) return Json{{"error", platform::code(*e)}};
  return nullptr;
}

Json valueJson(const AXAttributeValue& value,
               const std::function<std::string(const AXElement&)>& label) {
  using Kind = AXAttributeValue::Kind;
  switch (value.kind()) {
    case Kind::null:
      return nullptr;
    case Kind::string:
      return *value.asString();
    case Kind::integer:
      return *value.asInteger();
    case Kind::real:
      return *value.asNumber();
    case Kind::boolean:
      return *value.asBoolean();
    case Kind::element:
      return Json{{"element", label(*value.asElement())}};
    case Kind::url:
      return Json{{"url", *value.asURL()}};
    case Kind::array: {
      Json items = Json::array();
      for (const auto& item : *value.asArray()) items.push_back(valueJson(item, label));
      return items;
    }
    case Kind::value:
      return axValueJson(*value.asAXValue());
  }
  return nullptr;
}

}  // namespace

Json DesktopState::valueToJson(const AXAttributeValue& value) const {
  return valueJson(value, [this](const AXElement& e) { return elementLabel(e.pid(), e.id()); });
}

}  // namespace kestrune::sim
