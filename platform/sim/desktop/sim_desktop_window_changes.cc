// Changes of elements and windows through the control channel.
#include <algorithm>
#include <vector>

#include "platform/sim/desktop/sim_desktop_changes.h"
#include "platform/sim/desktop/sim_desktop_world.h"

namespace kestrune::sim {
namespace {

using platform::AXValue;
using platform::WorkspaceNotification;

std::optional<std::string> changeMoveWindow(DesktopChange& c) {
  bool move = c.op == "move-window";
  double a = requireNumber(c.json, move ? "x" : "width");
  double b = requireNumber(c.json, move ? "y" : "height");
  auto [entry, ax] = c.window();
  if (entry != nullptr) {
    if (!entry->info.bounds) entry->info.bounds = platform::WindowBoundsInfo{};
    (move ? entry->info.bounds->x : entry->info.bounds->width) = a;
    (move ? entry->info.bounds->y : entry->info.bounds->height) = b;
  }
  if (ax.first != nullptr) {
    SimElement& e = ax.first->elements.at(ax.second);
    const char* attribute = move ? "AXPosition" : "AXSize";
    e.attributes[attribute] =
        AXAttributeValue::value(move ? AXValue::point(a, b) : AXValue::size(a, b));
    c.notices.push_back(c.state.axNotice(
        ax.first->pid, ax.second, attributeChangeNotification(attribute, e.role() == "AXWindow")));
  }
  return std::nullopt;
}

std::optional<std::string> changeFocus(DesktopChange& c) {
  auto [a, id] = c.element();
  if (id == 0) return "\"focus\" needs an \"element\"";
  c.state.focus(*a, id, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeClearFocus(DesktopChange& c) {
  SimApp& a = c.app();
  a.focused = {SimFocus::Kind::noValue, 0};
  c.notices.push_back(c.state.axNotice(a.pid, 0, "AXFocusedUIElementChanged"));
  return std::nullopt;
}

std::optional<std::string> changeRaise(DesktopChange& c) {
  auto [a, id] = c.element();
  c.state.raiseWindow(*a, id, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeSetAttribute(DesktopChange& c) {
  auto [a, id] = c.element();
  auto attribute = stringMember(c.json, "attribute");
  if (!attribute) return "\"set-attribute\" needs an \"attribute\"";
  auto it = c.json.find("value");
  if (it == c.json.end()) return "\"set-attribute\" needs a \"value\"";
  DesktopWorldLoader loader(c.state);
  a->elements.at(id).attributes[*attribute] = loader.value(*it);
  bool isWindow = a->elements.at(id).role() == "AXWindow";
  if (const char* name = attributeChangeNotification(*attribute, isWindow)) {
    if (isWindow) c.state.updateWindowEntry(a->pid, id);
    c.notices.push_back(c.state.axNotice(a->pid, id, name));
  }
  return std::nullopt;
}

std::optional<std::string> changeRemoveAttribute(DesktopChange& c) {
  auto [a, id] = c.element();
  auto attribute = stringMember(c.json, "attribute");
  if (!attribute) return "\"remove-attribute\" needs an \"attribute\"";
  a->elements.at(id).attributes.erase(*attribute);
  return std::nullopt;
}

std::optional<std::string> changeSetError(DesktopChange& c) {
  auto [a, id] = c.element();
  auto attribute = stringMember(c.json, "attribute");
  if (!attribute) return "\"set-error\" needs an \"attribute\"";
  auto it = c.json.find("code");
  auto& errors = a->elements.at(id).errors;
  if (it == c.json.end() || it->is_null()) {
    errors.erase(*attribute);
  } else {
    auto code = exactInt64(*it);
    if (!code) return "\"code\" must be an integer";
    errors[*attribute] = static_cast<AXError>(*code);
  }
  return std::nullopt;
}

std::optional<std::string> changeDock(DesktopChange& c) {
  auto it = c.json.find("visible");
  if (it == c.json.end() || !it->is_boolean()) return "\"dock\" needs \"visible\" true or false";
  bool found = false;
  for (auto& w : c.state.windows) {
    if (w.info.ownerName == std::string("Dock") && w.info.layer == 20) {
      w.info.isOnscreen = it->get<bool>();
      found = true;
    }
  }
  if (!found) return "the world has no Dock window (owner \"Dock\", layer 20)";
  return std::nullopt;
}

std::optional<std::string> changeAddWindow(DesktopChange& c) {
  SimApp& a = c.app();
  auto it = c.json.find("window");
  if (it == c.json.end()) return "\"add-window\" needs a \"window\" element";
  std::size_t index = static_cast<std::size_t>(&a - c.state.apps.data());
  DesktopWorldLoader loader(c.state);
  loader.addElement(index, *it, 0);
  loader.finish();
  std::uint64_t id = c.state.apps[index].elements.at(0).children.back();
  if (auto entry = c.json.find("entry"); entry != c.json.end() && entry->is_object()) {
    SimWindowEntry window;
    window.info = readWindowInfo(*entry);
    window.elementPid = a.pid;
    window.element = id;
    c.state.windows.insert(c.state.windows.begin(), std::move(window));
  }
  c.notices.push_back(c.state.axNotice(a.pid, id, "AXWindowCreated"));
  if (c.json.value("focus", false)) c.state.raiseWindow(c.state.apps[index], id, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeRemoveWindow(DesktopChange& c) {
  auto [entry, ax] = c.window();
  if (entry != nullptr) {
    c.state.windows.erase(c.state.windows.begin() + (entry - c.state.windows.data()));
  }
  if (ax.first != nullptr) {
    SimApp& a = *ax.first;
    std::uint64_t id = ax.second;
    // Drop the subtree.
    std::vector<std::uint64_t> stack{id};
    while (!stack.empty()) {
      std::uint64_t x = stack.back();
      stack.pop_back();
      auto found = a.elements.find(x);
      if (found == a.elements.end()) continue;
      for (auto child : found->second.children) stack.push_back(child);
      if (!found->second.name.empty()) c.state.names.erase(found->second.name);
      a.elements.erase(found);
    }
    for (auto& [eid, e] : a.elements) {
      e.children.erase(std::remove(e.children.begin(), e.children.end(), id), e.children.end());
    }
    c.notices.push_back(c.state.axNotice(a.pid, id, "AXUIElementDestroyed"));
    auto clear = [&](SimFocus& f, const char* notification) {
      if (f.kind == SimFocus::Kind::element && !a.elements.count(f.id)) {
        f = {SimFocus::Kind::noValue, 0};
        c.notices.push_back(c.state.axNotice(a.pid, 0, notification));
      }
    };
    clear(a.mainWindow, "AXMainWindowChanged");
    clear(a.focusedWindow, "AXFocusedWindowChanged");
    clear(a.focused, "AXFocusedUIElementChanged");
  }
  return std::nullopt;
}

std::optional<std::string> changeWindowList(DesktopChange& c) {
  c.state.windowListUnavailable = c.json.value("unavailable", false);
  return std::nullopt;
}

std::optional<std::string> changeWindowEntry(DesktopChange& c) {
  auto [entry, ax] = c.window();
  if (entry == nullptr) return "no such window entry";
  auto set = c.json.find("set");
  if (set == c.json.end() || !set->is_object()) return "\"window-entry\" needs a \"set\" object";
  Json merged = *set;
  platform::WindowInfo info = readWindowInfo(merged);
  if (set->contains("name")) entry->info.name = info.name;
  if (set->contains("ownerName")) entry->info.ownerName = info.ownerName;
  if (set->contains("layer")) entry->info.layer = info.layer;
  if (set->contains("onScreen")) entry->info.isOnscreen = info.isOnscreen;
  if (set->contains("alpha")) entry->info.alpha = info.alpha;
  if (set->contains("frame") || set->contains("bounds")) entry->info.bounds = info.bounds;
  if (c.json.value("front", false)) {
    SimWindowEntry moved = *entry;
    c.state.windows.erase(c.state.windows.begin() + (entry - c.state.windows.data()));
    c.state.windows.insert(c.state.windows.begin(), std::move(moved));
  }
  return std::nullopt;
}

}  // namespace

std::span<const ChangeEntry> windowChanges() {
  static const ChangeEntry kEntries[] = {
      {"move-window", changeMoveWindow},     {"focus", changeFocus},
      {"clear-focus", changeClearFocus},     {"raise", changeRaise},
      {"set-attribute", changeSetAttribute}, {"remove-attribute", changeRemoveAttribute},
      {"set-error", changeSetError},         {"dock", changeDock},
      {"add-window", changeAddWindow},       {"remove-window", changeRemoveWindow},
      {"window-list", changeWindowList},     {"window-entry", changeWindowEntry},
  };
  return kEntries;
}

}  // namespace kestrune::sim
