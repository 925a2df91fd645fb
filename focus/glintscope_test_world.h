// Small simulated desktops for glintscope's tests and benchmark.
#pragma once

#include <string>
#include <vector>

#include "kestrune/support/json.h"

namespace kestrune::glintscope::testworld {

using Frame = std::vector<double>;  // x, y, width, height

inline Json element(const std::string& id, const std::string& role, const Frame& frame,
                    Json extra = Json::object()) {
  Json e{{"id", id}, {"role", role}, {"frame", frame}};
  for (auto& [k, v] : extra.items()) e[k] = v;
  return e;
}

inline Json group(const std::string& id, Json children, const std::string& role = "AXGroup") {
  return Json{{"id", id}, {"role", role}, {"children", std::move(children)}};
}

inline Json window(const std::string& id, const std::string& title, const Frame& frame,
                   Json children = Json::array()) {
  return Json{{"id", id},       {"role", "AXWindow"},          {"title", title},
              {"frame", frame}, {"children", std::move(children)}};
}

struct World {
  Json apps = Json::array();
  Json windows = Json::array();
  Json screen = Json::array({0, 0, 1000, 800});
  Json frontmost;  // null: none
  Json extra = Json::object();

  // Appends an application; returns it for further keys.
  Json& app(int pid, const std::string& name, Json axWindows) {
    apps.push_back(Json{{"pid", pid}, {"name", name}, {"children", std::move(axWindows)}});
    return apps.back();
  }
  // Appends a window-list entry (front to back in call order).
  void listWindow(int pid, const Frame& frame, int layer = 0) {
    windows.push_back(Json{{"number", static_cast<int>(windows.size()) + 1},
                           {"pid", pid},
                           {"layer", layer},
                           {"frame", frame}});
  }
  Json json() const {
    Json desktop{{"mainScreen", screen}, {"apps", apps}, {"windows", windows}};
    if (!frontmost.is_null()) desktop["frontmost"] = frontmost;
    for (auto& [k, v] : extra.items()) desktop[k] = v;
    return Json{{"desktop", desktop}};
  }
};

// One application per window, the windows side by side so that none covers
// another. Each window holds `fields` text fields, each in a group with
// `fillers` other elements beside it (labels, buttons, images), so a window
// has fields * (fillers + 2) elements below it. `latency` in seconds per read.
inline Json syntheticWorld(int windows, int fields, int fillers, double latency) {
  static const char* fillerRoles[] = {"AXStaticText", "AXButton", "AXImage", "AXCheckBox"};
  World w;
  w.screen = Json::array({0, 0, 4000, 3000});
  for (int i = 0; i < windows; ++i) {
    int pid = 1000 + i;
    double wx = (i % 4) * 1000.0, wy = (i / 4) * 1000.0;
    Json rows = Json::array();
    for (int f = 0; f < fields; ++f) {
      std::string id = "w" + std::to_string(i) + "f" + std::to_string(f);
      double x = wx + 5 + (f % 10) * 95.0, y = wy + 5 + (f / 10) * 40.0;
      Json cells = Json::array();
      for (int k = 0; k < fillers; ++k) {
        cells.push_back(element(id + "c" + std::to_string(k), fillerRoles[k % 4], {x, y, 10, 10}));
      }
      cells.push_back(element(id, "AXTextField", {x, y + 12, 90, 20}));
      rows.push_back(group(id + "g", std::move(cells)));
    }
    Json win = window("win" + std::to_string(i), "Window " + std::to_string(i),
                      {wx, wy, 1000, 1000}, std::move(rows));
    Json& app = w.app(pid, "App" + std::to_string(i), Json::array({std::move(win)}));
    app["latency"] = latency;
    w.listWindow(pid, {wx, wy, 1000, 1000});
  }
  return w.json();
}

}  // namespace kestrune::glintscope::testworld
