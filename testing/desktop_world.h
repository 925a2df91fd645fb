// Builds desktop worlds in code for tests and benchmarks: applications with
// accessibility trees, their window-list entries, the Dock and the main
// screen. The result is the world document's "desktop" section wrapped in an
// object, ready for RunOptions::world or SimWorld::fromText.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "kestrune/support/json.h"

namespace kestrune::testing {

// [x, y, width, height], the world's frame shape.
Json frame(double x, double y, double width, double height);

// An element: {"role": role} plus `fields` (any element key of docs/world.md,
// such as "id", "title", "value", "frame", "children", "attributes").
Json element(const std::string& role, Json fields = Json::object());
// An element with an id and a frame ([x, y, width, height]) and any further keys.
Json element(const std::string& role, const std::string& id, Json frame,
             Json fields = Json::object());
Json textField(const std::string& id, Json frame, const std::string& value = "",
               Json fields = Json::object());
Json textArea(const std::string& id, Json frame, const std::string& value = "",
              Json fields = Json::object());
Json staticText(const std::string& text, Json fields = Json::object());
Json group(Json children, Json fields = Json::object());
// An accessibility window alone, for an application's "children" (no
// window-list entry: see DesktopWorld::listEntry).
Json axWindow(const std::string& id, const std::string& title, Json frame,
              Json children = Json::array());

class DesktopWorld {
 public:
  DesktopWorld();  // trusted, main screen 0,0 1512x982, no applications

  // Any key of the "desktop" section ("trusted", "messagingTimeout", ...).
  DesktopWorld& set(const std::string& key, Json value);
  DesktopWorld& mainScreen(std::optional<Json> frame);  // nothing: no main screen

  // Adds an application (after those added before, in workspace order) and
  // returns it for further keys. The reference stays valid.
  Json& app(std::int32_t pid, const std::string& name, const std::string& bundleId = "",
            Json fields = Json::object());
  // Adds an application whose children are the accessibility windows
  // `axWindows` (axWindow), none of them listed by the window server until
  // listEntry says so.
  Json& appWithWindows(std::int32_t pid, const std::string& name, Json axWindows);
  // The application with that pid (added before).
  Json& appAt(std::int32_t pid);
  // Makes the application frontmost (and the only active one).
  DesktopWorld& activate(std::int32_t pid);

  // Adds an accessibility window with `children` to the application and its
  // window-list entry behind the entries added before (layer 0, on screen,
  // owner name from the app, window number `number` or the next free one).
  // The first window of an app becomes its focused and main window.
  Json& window(std::int32_t pid, const std::string& id, const std::string& title, Json frame,
               Json children = Json::array(), std::optional<std::int64_t> number = std::nullopt);
  // A raw window-list entry, behind the ones before.
  DesktopWorld& entry(Json entry);
  // A bare window-list entry behind the ones before: the next free window
  // number, the pid, the layer and the frame, nothing else (no owner name,
  // no on-screen flag, no accessibility window).
  DesktopWorld& listEntry(std::int32_t pid, Json frame, int layer = 0);
  // Focuses an element (by id) of the application.
  DesktopWorld& focus(std::int32_t pid, const std::string& elementId);

  // The Dock: application pid 90 (bundle "com.apple.dock") whose "AXList"
  // child has `listFrame`, and one window-list entry at layer 20.
  DesktopWorld& dock(bool visible, Json listFrame);

  Json build() const;  // {"desktop": {...}}
  // The section alone.
  Json section() const;

 private:
  Json desktop_;
  std::list<std::pair<std::int32_t, Json>> apps_;  // list: references stay valid
  Json windows_ = Json::array();
  std::int64_t nextNumber_ = 100;
};

}  // namespace kestrune::testing
