// Turns the world's "desktop" section (and the control channel's changes,
// which use the same shapes) into simulation state. See docs/world.md.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sim/desktop/sim_desktop_state.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {

// Fills a fresh state from the world's "desktop" section; throws WorldError
// for a section it cannot use.
void loadDesktop(DesktopState& state, const Json& section);

SimResponse readResponse(const Json& value, const std::string& what);
// An application icon (sim_desktop_icon.cc); null for a JSON null.
std::shared_ptr<const platform::Image> readIcon(const Json& value);
platform::WindowInfo readWindowInfo(const Json& entry);
// A screen frame, [x, y, width, height]; nothing for a JSON null.
std::optional<platform::ScreenRect> readScreen(const Json& frame);

// Adds applications and elements to a desktop state. Element ids are
// assigned to whole trees before any value is read, so values may point at
// any element.
class DesktopWorldLoader {
 public:
  explicit DesktopWorldLoader(DesktopState& state);

  void addApp(const Json& app);
  // Adds `element` (and its subtree) under `parent` of the app at `appIndex`.
  void addElement(std::size_t appIndex, const Json& element, std::uint64_t parent) {
    collect(appIndex, element, parent);
  }
  // Reads the attributes of everything added; call once after the adds.
  void finish();

  std::uint64_t resolve(const std::string& name, std::int32_t* pid) const;
  // A window-list entry; "element" links it to an accessibility window.
  SimWindowEntry windowEntry(const Json& entry) const;
  AXAttributeValue value(const Json& json) const;

 private:
  void collect(std::size_t appIndex, const Json& json, std::uint64_t parent);
  void fillElement(SimElement& element, const Json& json) const;
  SimFocus focus(const Json& app, const char* key) const;

  DesktopState& state_;
  std::vector<std::tuple<std::size_t, std::uint64_t, const Json*>> elementsJson_;
  std::vector<std::pair<std::size_t, const Json*>> pending_;
  // Elements of the app being added that its "elements" list defines, by id,
  // until a "children" entry names them.
  std::map<std::string, const Json*> detached_;
};

}  // namespace kestrune::sim
