// Changes of applications and of the desktop as a whole through the control
// channel.
#include <algorithm>
#include <iterator>

#include "platform/sim/desktop/sim_desktop_changes.h"
#include "platform/sim/desktop/sim_desktop_world.h"

namespace kestrune::sim {
namespace {

using platform::AXValue;
using platform::WorkspaceNotification;

std::optional<std::string> changeActivate(DesktopChange& c) {
  SimApp& a = c.app();
  c.state.activate(a.pid, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeDeactivate(DesktopChange& c) {
  c.state.deactivate(c.notices);
  return std::nullopt;
}

std::optional<std::string> changeSpace(DesktopChange& c) {
  if (auto it = c.json.find("space"); it != c.json.end()) {
    c.state.space = exactInt64(*it).value_or(c.state.space + 1);
  } else {
    ++c.state.space;
  }
  if (auto it = c.json.find("activate"); it != c.json.end()) {
    if (auto pid = exactInt64(*it)) c.state.activate(static_cast<std::int32_t>(*pid), c.notices);
  }
  c.notices.push_back(c.state.workspaceNotice(WorkspaceNotification::activeSpaceDidChange, 0));
  return std::nullopt;
}

std::optional<std::string> changeLaunch(DesktopChange& c) {
  auto it = c.json.find("app");
  if (it == c.json.end()) return "\"launch\" needs an \"app\"";
  auto w = c.json.find("windows");
  std::int32_t pid = addLaunched(c.state, *it, w == c.json.end() ? nullptr : &*w);
  c.notices.push_back(c.state.workspaceNotice(WorkspaceNotification::didLaunchApplication, pid));
  if (c.json.value("activate", false)) c.state.activate(pid, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeQuit(DesktopChange& c) {
  SimApp& a = c.app();
  std::int32_t pid = a.pid;
  if (c.state.activePid == pid) {
    c.state.activePid = 0;
    c.notices.push_back(
        c.state.workspaceNotice(WorkspaceNotification::didDeactivateApplication, pid));
  }
  c.notices.push_back(c.state.workspaceNotice(WorkspaceNotification::didTerminateApplication, pid));
  for (auto it = c.state.names.begin(); it != c.state.names.end();) {
    it = it->second.first == pid ? c.state.names.erase(it) : std::next(it);
  }
  c.state.windows.erase(std::remove_if(c.state.windows.begin(), c.state.windows.end(),
                                       [&](const SimWindowEntry& w) {
                                         return (w.info.ownerPid && *w.info.ownerPid == pid) ||
                                                (w.element != 0 && w.elementPid == pid);
                                       }),
                        c.state.windows.end());
  c.state.apps.erase(std::find_if(c.state.apps.begin(), c.state.apps.end(),
                                  [&](const SimApp& x) { return x.pid == pid; }));
  return std::nullopt;
}

std::optional<std::string> changeApp(DesktopChange& c) {
  SimApp& a = c.app();
  if (auto it = c.json.find("latency"); it != c.json.end()) {
    a.latency = std::max(0.0, jsonNumber(*it).value_or(0));
  }
  if (auto it = c.json.find("hang"); it != c.json.end() && it->is_boolean())
    a.hang = it->get<bool>();
  if (auto it = c.json.find("activation"); it != c.json.end()) {
    a.activation = readResponse(*it, "\"activation\"");
  }
  if (auto it = c.json.find("unhide"); it != c.json.end())
    a.unhide = readResponse(*it, "\"unhide\"");
  if (auto it = c.json.find("observerFails"); it != c.json.end() && it->is_boolean()) {
    a.observerFails = it->get<bool>();
  }
  if (auto it = c.json.find("name"); it != c.json.end()) {
    a.name = it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> changeHide(DesktopChange& c) {
  c.state.hide(c.app().pid, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeUnhide(DesktopChange& c) {
  c.state.unhide(c.app().pid, c.notices);
  return std::nullopt;
}

std::optional<std::string> changeTrust(DesktopChange& c) {
  auto it = c.json.find("trusted");
  if (it == c.json.end() || !it->is_boolean()) return "\"trust\" needs \"trusted\" true or false";
  c.state.trusted = it->get<bool>();
  return std::nullopt;
}

std::optional<std::string> changeScreen(DesktopChange& c) {
  auto it = c.json.find("main");
  c.state.mainScreen = it == c.json.end() ? std::nullopt : readScreen(*it);
  return std::nullopt;
}

}  // namespace

std::span<const ChangeEntry> appChanges() {
  static const ChangeEntry kEntries[] = {
      {"activate", changeActivate}, {"deactivate", changeDeactivate},
      {"space", changeSpace},       {"launch", changeLaunch},
      {"quit", changeQuit},         {"app", changeApp},
      {"hide", changeHide},         {"unhide", changeUnhide},
      {"trust", changeTrust},       {"screen", changeScreen},
  };
  return kEntries;
}

}  // namespace kestrune::sim
