#include "testing/desktop_world.h"

#include <stdexcept>

namespace kestrune::testing {

Json frame(double x, double y, double width, double height) {
  return Json::array({x, y, width, height});
}

Json element(const std::string& role, Json fields) {
  Json e = Json::object();
  e["role"] = role;
  for (auto& [key, value] : fields.items()) e[key] = value;
  return e;
}

Json element(const std::string& role, const std::string& id, Json frame, Json fields) {
  fields["id"] = id;
  fields["frame"] = std::move(frame);
  return element(role, std::move(fields));
}

Json textField(const std::string& id, Json frame, const std::string& value, Json fields) {
  fields["id"] = id;
  fields["frame"] = std::move(frame);
  fields["value"] = value;
  return element("AXTextField", std::move(fields));
}

Json textArea(const std::string& id, Json frame, const std::string& value, Json fields) {
  fields["id"] = id;
  fields["frame"] = std::move(frame);
  fields["value"] = value;
  return element("AXTextArea", std::move(fields));
}

Json staticText(const std::string& text, Json fields) {
  fields["value"] = text;
  return element("AXStaticText", std::move(fields));
}

Json group(Json children, Json fields) {
  fields["children"] = std::move(children);
  return element("AXGroup", std::move(fields));
}

Json axWindow(const std::string& id, const std::string& title, Json frame, Json children) {
  return element("AXWindow", {{"id", id},
                              {"title", title},
                              {"frame", std::move(frame)},
                              {"children", std::move(children)}});
}

DesktopWorld::DesktopWorld() {
  desktop_ = Json::object();
  desktop_["trusted"] = true;
  desktop_["mainScreen"] = frame(0, 0, 1512, 982);
}

DesktopWorld& DesktopWorld::set(const std::string& key, Json value) {
  desktop_[key] = std::move(value);
  return *this;
}

DesktopWorld& DesktopWorld::mainScreen(std::optional<Json> f) {
  desktop_["mainScreen"] = f ? *f : Json(nullptr);
  return *this;
}

Json& DesktopWorld::app(std::int32_t pid, const std::string& name, const std::string& bundleId,
                        Json fields) {
  Json a = Json::object();
  a["pid"] = pid;
  a["name"] = name;
  if (!bundleId.empty()) {
    a["bundleId"] = bundleId;
    a["bundleURL"] = "file:///Applications/" + name + ".app/";
  }
  a["children"] = Json::array();
  for (auto& [key, value] : fields.items()) a[key] = value;
  apps_.emplace_back(pid, std::move(a));
  return apps_.back().second;
}

Json& DesktopWorld::appWithWindows(std::int32_t pid, const std::string& name, Json axWindows) {
  return app(pid, name, "", {{"children", std::move(axWindows)}});
}

Json& DesktopWorld::appAt(std::int32_t pid) {
  for (auto& [p, a] : apps_) {
    if (p == pid) return a;
  }
  throw std::out_of_range("DesktopWorld: no app with pid " + std::to_string(pid));
}

DesktopWorld& DesktopWorld::activate(std::int32_t pid) {
  for (auto& [p, a] : apps_) a.erase("active");
  appAt(pid)["active"] = true;
  return *this;
}

Json& DesktopWorld::window(std::int32_t pid, const std::string& id, const std::string& title,
                           Json f, Json children, std::optional<std::int64_t> number) {
  Json& a = appAt(pid);
  Json w = axWindow(id, title, f, std::move(children));
  if (!a.contains("focusedWindow")) {
    a["focusedWindow"] = id;
    a["mainWindow"] = id;
  }
  std::int64_t n = number.value_or(nextNumber_++);
  Json e = {{"number", n},
            {"pid", pid},
            {"ownerName", a.value("name", "")},
            {"layer", 0},
            {"bounds", {{"X", f[0]}, {"Y", f[1]}, {"Width", f[2]}, {"Height", f[3]}}},
            {"name", title},
            {"onScreen", true},
            {"alpha", 1.0},
            {"element", id}};
  windows_.push_back(std::move(e));
  a["children"].push_back(std::move(w));
  return a["children"].back();
}

DesktopWorld& DesktopWorld::entry(Json e) {
  windows_.push_back(std::move(e));
  return *this;
}

DesktopWorld& DesktopWorld::listEntry(std::int32_t pid, Json f, int layer) {
  windows_.push_back(
      {{"number", nextNumber_++}, {"pid", pid}, {"layer", layer}, {"frame", std::move(f)}});
  return *this;
}

DesktopWorld& DesktopWorld::focus(std::int32_t pid, const std::string& elementId) {
  appAt(pid)["focused"] = elementId;
  return *this;
}

DesktopWorld& DesktopWorld::dock(bool visible, Json listFrame) {
  Json& a = app(90, "Dock", "com.apple.dock",
                {{"bundleURL", "file:///System/Library/CoreServices/Dock.app/"}});
  a["children"].push_back(element("AXList", {{"id", "dock.list"}, {"frame", listFrame}}));
  windows_.push_back({{"number", nextNumber_++},
                      {"pid", 90},
                      {"ownerName", "Dock"},
                      {"layer", 20},
                      {"bounds",
                       {{"X", listFrame[0]},
                        {"Y", listFrame[1]},
                        {"Width", listFrame[2]},
                        {"Height", listFrame[3]}}},
                      {"name", "Dock"},
                      {"onScreen", visible}});
  return *this;
}

Json DesktopWorld::section() const {
  Json d = desktop_;
  Json apps = Json::array();
  for (const auto& [pid, a] : apps_) apps.push_back(a);
  d["apps"] = std::move(apps);
  d["windows"] = windows_;
  return d;
}

Json DesktopWorld::build() const { return Json{{"desktop", section()}}; }

}  // namespace kestrune::testing
