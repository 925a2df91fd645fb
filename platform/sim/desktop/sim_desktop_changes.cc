// Changes a test makes through the control channel (docs/world.md lists
// them). Each one changes the state and collects the notifications the
// platform would send, in its order.
#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/sim/desktop/sim_desktop_state.h"
#include "platform/sim/desktop/sim_desktop_world.h"

namespace kestrune::sim {

using platform::AXValue;
using platform::WorkspaceNotification;

namespace {

struct ControlError {
  std::string message;
};

double requireNumber(const Json& change, const char* key) {
  auto it = change.find(key);
  auto n = it == change.end() ? std::nullopt : jsonNumber(*it);
  if (!n) throw ControlError{std::string("\"") + key + "\" must be a number"};
  return *n;
}

std::int32_t requirePid(const Json& change) {
  auto it = change.find("pid");
  auto n = it == change.end() ? std::nullopt : exactInt64(*it);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) throw ControlError{"\"pid\" must be a 32-bit integer"};
  return static_cast<std::int32_t>(*n);
}

// What a change that reads whole trees may leave half-done.
struct Snapshot {
  explicit Snapshot(const DesktopState& state)
      : apps(state.apps),
        windows(state.windows),
        names(state.names),
        nextElementId(state.nextElementId),
        activePid(state.activePid) {}
  void restore(DesktopState& state) {
    state.apps = std::move(apps);
    state.windows = std::move(windows);
    state.names = std::move(names);
    state.nextElementId = nextElementId;
    state.activePid = activePid;
  }
  std::vector<SimApp> apps;
  std::vector<SimWindowEntry> windows;
  decltype(DesktopState::names) names;
  std::uint64_t nextElementId;
  std::int32_t activePid;
};

// Adds the application (and its window-list entries, in front) as one
// launch does; throws WorldError for one that cannot be read.
std::int32_t addLaunched(DesktopState& state, const Json& app, const Json* windows) {
  DesktopWorldLoader loader(state);
  loader.addApp(app);
  loader.finish();
  if (windows != nullptr && windows->is_array()) {
    std::vector<SimWindowEntry> added;
    for (const auto& entry : *windows) added.push_back(loader.windowEntry(entry));
    state.windows.insert(state.windows.begin(), added.begin(), added.end());
  }
  return state.apps.back().pid;
}

}  // namespace

std::optional<std::string> DesktopState::applyChange(const Json& change, DesktopNotices& notices) {
  // Changes that read whole trees can fail half-way; they are undone.
  auto op = stringMember(change, "op").value_or("");
  std::optional<Snapshot> saved;
  if (op == "launch" || op == "add-window") saved.emplace(*this);
  DesktopNotices added;
  std::optional<std::string> error;
  try {
    error = applyOp(change, added);
  } catch (const ControlError& e) {
    error = e.message;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error && saved) saved->restore(*this);
  // The notices of a failed change are not sent.
  if (!error) notices.insert(notices.end(), added.begin(), added.end());
  return error;
}

std::int32_t DesktopState::launchForOpen(const SimInstalledApp& target, DesktopNotices& notices) {
  auto running = std::find_if(apps.begin(), apps.end(),
                              [&](const SimApp& app) { return app.bundleId == target.bundleId; });
  if (running != apps.end() && running->pid != 0) return running->pid;
  if (!target.launches) return 0;
  Snapshot saved(*this);
  try {
    std::int32_t pid = addLaunched(*this, *target.launches, &target.launchWindows);
    notices.push_back(workspaceNotice(platform::WorkspaceNotification::didLaunchApplication, pid));
    return pid;
  } catch (const std::exception&) {
    // An application the world describes badly does not start.
    saved.restore(*this);
    return 0;
  }
}

std::optional<std::string> DesktopState::applyOp(const Json& change, DesktopNotices& notices) {
  auto op = stringMember(change, "op");
  if (!op) return "a change needs an \"op\"";

  // The element a change names: "element" (a world id), else the application
  // element of "pid".
  auto element = [&]() -> std::pair<SimApp*, std::uint64_t> {
    if (auto name = stringMember(change, "element")) {
      auto it = names.find(*name);
      if (it == names.end()) throw ControlError{"no element with the id \"" + *name + "\""};
      SimApp* app = findApp(it->second.first);
      if (app == nullptr || !app->elements.count(it->second.second)) {
        throw ControlError{"the element \"" + *name + "\" is gone"};
      }
      return {app, it->second.second};
    }
    SimApp* app = findApp(requirePid(change));
    if (app == nullptr) throw ControlError{"no application with that pid"};
    return {app, 0};
  };
  auto app = [&]() -> SimApp& {
    SimApp* a = findApp(requirePid(change));
    if (a == nullptr) throw ControlError{"no application with that pid"};
    return *a;
  };
  // The window entry and accessibility window a change names: "number" (a
  // window number) or "element" (the accessibility window).
  auto window = [&]() -> std::pair<SimWindowEntry*, std::pair<SimApp*, std::uint64_t>> {
    SimWindowEntry* entry = nullptr;
    std::pair<SimApp*, std::uint64_t> ax{nullptr, 0};
    if (auto it = change.find("number"); it != change.end()) {
      auto number = exactInt64(*it);
      for (auto& w : windows) {
        if (number && w.info.number == number) entry = &w;
      }
      if (entry == nullptr) throw ControlError{"no window with that number"};
      if (entry->element != 0) ax = {findApp(entry->elementPid), entry->element};
    } else {
      ax = element();
      for (auto& w : windows) {
        if (w.element == ax.second && w.elementPid == ax.first->pid) entry = &w;
      }
    }
    if (ax.first != nullptr && !ax.first->elements.count(ax.second)) ax = {nullptr, 0};
    return {entry, ax};
  };

  // One entry per op (docs/world.md); each applies its change or returns
  // what is wrong with it.
  using Op = std::function<std::optional<std::string>()>;
  const std::pair<std::string_view, Op> ops[] = {
      {"activate",
       [&]() -> std::optional<std::string> {
         SimApp& a = app();
         activate(a.pid, notices);
         return std::nullopt;
       }},
      {"deactivate",
       [&]() -> std::optional<std::string> {
         deactivate(notices);
         return std::nullopt;
       }},
      {"move-window",
       [&]() -> std::optional<std::string> {
         bool move = *op == "move-window";
         double a = requireNumber(change, move ? "x" : "width");
         double b = requireNumber(change, move ? "y" : "height");
         auto [entry, ax] = window();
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
           notices.push_back(axNotice(ax.first->pid, ax.second,
                                      attributeChangeNotification(attribute, e.role() == "AXWindow")));
         }
         return std::nullopt;
       }},
      {"focus",
       [&]() -> std::optional<std::string> {
         auto [a, id] = element();
         if (id == 0) return "\"focus\" needs an \"element\"";
         focus(*a, id, notices);
         return std::nullopt;
       }},
      {"clear-focus",
       [&]() -> std::optional<std::string> {
         SimApp& a = app();
         a.focused = {SimFocus::Kind::noValue, 0};
         notices.push_back(axNotice(a.pid, 0, "AXFocusedUIElementChanged"));
         return std::nullopt;
       }},
      {"raise",
       [&]() -> std::optional<std::string> {
         auto [a, id] = element();
         raiseWindow(*a, id, notices);
         return std::nullopt;
       }},
      {"set-attribute",
       [&]() -> std::optional<std::string> {
         auto [a, id] = element();
         auto attribute = stringMember(change, "attribute");
         if (!attribute) return "\"set-attribute\" needs an \"attribute\"";
         auto it = change.find("value");
         if (it == change.end()) return "\"set-attribute\" needs a \"value\"";
         DesktopWorldLoader loader(*this);
         a->elements.at(id).attributes[*attribute] = loader.value(*it);
         bool isWindow = a->elements.at(id).role() == "AXWindow";
         if (const char* name = attributeChangeNotification(*attribute, isWindow)) {
           if (isWindow) updateWindowEntry(a->pid, id);
           notices.push_back(axNotice(a->pid, id, name));
         }
         return std::nullopt;
       }},
      {"remove-attribute",
       [&]() -> std::optional<std::string> {
         auto [a, id] = element();
         auto attribute = stringMember(change, "attribute");
         if (!attribute) return "\"remove-attribute\" needs an \"attribute\"";
         a->elements.at(id).attributes.erase(*attribute);
         return std::nullopt;
       }},
      {"set-error",
       [&]() -> std::optional<std::string> {
         auto [a, id] = element();
         auto attribute = stringMember(change, "attribute");
         if (!attribute) return "\"set-error\" needs an \"attribute\"";
         auto it = change.find("code");
         auto& errors = a->elements.at(id).errors;
         if (it == change.end() || it->is_null()) {
           errors.erase(*attribute);
         } else {
           auto c = exactInt64(*it);
           if (!c) return "\"code\" must be an integer";
           errors[*attribute] = static_cast<AXError>(*c);
         }
         return std::nullopt;
       }},
      {"space",
       [&]() -> std::optional<std::string> {
         if (auto it = change.find("space"); it != change.end()) {
           space = exactInt64(*it).value_or(space + 1);
         } else {
           ++space;
         }
         if (auto it = change.find("activate"); it != change.end()) {
           if (auto pid = exactInt64(*it)) activate(static_cast<std::int32_t>(*pid), notices);
         }
         notices.push_back(workspaceNotice(WorkspaceNotification::activeSpaceDidChange, 0));
         return std::nullopt;
       }},
      {"dock",
       [&]() -> std::optional<std::string> {
         auto it = change.find("visible");
         if (it == change.end() || !it->is_boolean())
           return "\"dock\" needs \"visible\" true or false";
         bool found = false;
         for (auto& w : windows) {
           if (w.info.ownerName == std::string("Dock") && w.info.layer == 20) {
             w.info.isOnscreen = it->get<bool>();
             found = true;
           }
         }
         if (!found) return "the world has no Dock window (owner \"Dock\", layer 20)";
         return std::nullopt;
       }},
      {"launch",
       [&]() -> std::optional<std::string> {
         auto it = change.find("app");
         if (it == change.end()) return "\"launch\" needs an \"app\"";
         auto w = change.find("windows");
         std::int32_t pid = addLaunched(*this, *it, w == change.end() ? nullptr : &*w);
         notices.push_back(workspaceNotice(WorkspaceNotification::didLaunchApplication, pid));
         if (change.value("activate", false)) activate(pid, notices);
         return std::nullopt;
       }},
      {"quit",
       [&]() -> std::optional<std::string> {
         SimApp& a = app();
         std::int32_t pid = a.pid;
         if (activePid == pid) {
           activePid = 0;
           notices.push_back(workspaceNotice(WorkspaceNotification::didDeactivateApplication, pid));
         }
         notices.push_back(workspaceNotice(WorkspaceNotification::didTerminateApplication, pid));
         for (auto it = names.begin(); it != names.end();) {
           it = it->second.first == pid ? names.erase(it) : std::next(it);
         }
         windows.erase(std::remove_if(windows.begin(), windows.end(),
                                       [&](const SimWindowEntry& w) {
                                         return (w.info.ownerPid && *w.info.ownerPid == pid) ||
                                                (w.element != 0 && w.elementPid == pid);
                                       }),
                        windows.end());
         apps.erase(std::find_if(apps.begin(), apps.end(),
                                  [&](const SimApp& x) { return x.pid == pid; }));
         return std::nullopt;
       }},
      {"add-window",
       [&]() -> std::optional<std::string> {
         SimApp& a = app();
         auto it = change.find("window");
         if (it == change.end()) return "\"add-window\" needs a \"window\" element";
         std::size_t index = static_cast<std::size_t>(&a - apps.data());
         DesktopWorldLoader loader(*this);
         loader.addElement(index, *it, 0);
         loader.finish();
         std::uint64_t id = apps[index].elements.at(0).children.back();
         if (auto entry = change.find("entry"); entry != change.end() && entry->is_object()) {
           SimWindowEntry window;
           window.info = readWindowInfo(*entry);
           window.elementPid = a.pid;
           window.element = id;
           windows.insert(windows.begin(), std::move(window));
         }
         notices.push_back(axNotice(a.pid, id, "AXWindowCreated"));
         if (change.value("focus", false)) raiseWindow(apps[index], id, notices);
         return std::nullopt;
       }},
      {"remove-window",
       [&]() -> std::optional<std::string> {
         auto [entry, ax] = window();
         if (entry != nullptr) {
           windows.erase(windows.begin() + (entry - windows.data()));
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
             for (auto c : found->second.children) stack.push_back(c);
             if (!found->second.name.empty()) names.erase(found->second.name);
             a.elements.erase(found);
           }
           for (auto& [eid, e] : a.elements) {
             e.children.erase(std::remove(e.children.begin(), e.children.end(), id),
                              e.children.end());
           }
           notices.push_back(axNotice(a.pid, id, "AXUIElementDestroyed"));
           auto clear = [&](SimFocus& f, const char* notification) {
             if (f.kind == SimFocus::Kind::element && !a.elements.count(f.id)) {
               f = {SimFocus::Kind::noValue, 0};
               notices.push_back(axNotice(a.pid, 0, notification));
             }
           };
           clear(a.mainWindow, "AXMainWindowChanged");
           clear(a.focusedWindow, "AXFocusedWindowChanged");
           clear(a.focused, "AXFocusedUIElementChanged");
         }
         return std::nullopt;
       }},
      {"app",
       [&]() -> std::optional<std::string> {
         SimApp& a = app();
         if (auto it = change.find("latency"); it != change.end()) {
           a.latency = std::max(0.0, jsonNumber(*it).value_or(0));
         }
         if (auto it = change.find("hang"); it != change.end() && it->is_boolean())
           a.hang = it->get<bool>();
         if (auto it = change.find("activation"); it != change.end()) {
           a.activation = readResponse(*it, "\"activation\"");
         }
         if (auto it = change.find("unhide"); it != change.end())
           a.unhide = readResponse(*it, "\"unhide\"");
         if (auto it = change.find("observerFails"); it != change.end() && it->is_boolean()) {
           a.observerFails = it->get<bool>();
         }
         if (auto it = change.find("name"); it != change.end()) {
           a.name =
               it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
         }
         return std::nullopt;
       }},
      {"hide",
       [&]() -> std::optional<std::string> {
         hide(app().pid, notices);
         return std::nullopt;
       }},
      {"unhide",
       [&]() -> std::optional<std::string> {
         unhide(app().pid, notices);
         return std::nullopt;
       }},
      {"trust",
       [&]() -> std::optional<std::string> {
         auto it = change.find("trusted");
         if (it == change.end() || !it->is_boolean())
           return "\"trust\" needs \"trusted\" true or false";
         trusted = it->get<bool>();
         return std::nullopt;
       }},
      {"screen",
       [&]() -> std::optional<std::string> {
         auto it = change.find("main");
         mainScreen = it == change.end() ? std::nullopt : readScreen(*it);
         return std::nullopt;
       }},
      {"window-list",
       [&]() -> std::optional<std::string> {
         windowListUnavailable = change.value("unavailable", false);
         return std::nullopt;
       }},
      {"window-entry",
       [&]() -> std::optional<std::string> {
         auto [entry, ax] = window();
         if (entry == nullptr) return "no such window entry";
         auto set = change.find("set");
         if (set == change.end() || !set->is_object())
           return "\"window-entry\" needs a \"set\" object";
         Json merged = *set;
         platform::WindowInfo info = readWindowInfo(merged);
         if (set->contains("name")) entry->info.name = info.name;
         if (set->contains("ownerName")) entry->info.ownerName = info.ownerName;
         if (set->contains("layer")) entry->info.layer = info.layer;
         if (set->contains("onScreen")) entry->info.isOnscreen = info.isOnscreen;
         if (set->contains("alpha")) entry->info.alpha = info.alpha;
         if (set->contains("frame") || set->contains("bounds")) entry->info.bounds = info.bounds;
         if (change.value("front", false)) {
           SimWindowEntry moved = *entry;
           windows.erase(windows.begin() + (entry - windows.data()));
           windows.insert(windows.begin(), std::move(moved));
         }
         return std::nullopt;
       }},
  };
  // "resize-window" shares the entry of "move-window".
  std::string_view name = *op == "resize-window" ? "move-window" : std::string_view(*op);
  for (const auto& [word, apply] : ops) {
    if (word == name) return apply();
  }
  return "unknown op \"" + *op + "\"";
}

}  // namespace kestrune::sim
