// Changes a test makes through the control channel: picking the op, and
// undoing a change that fails half-way. Each change collects the
// notifications the platform would send, in its order.
#include <algorithm>
#include <climits>
#include <string_view>

#include "platform/sim/desktop/sim_desktop_changes.h"
#include "platform/sim/desktop/sim_desktop_world.h"

namespace kestrune::sim {

namespace {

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
  DesktopChange applied{*this, change, notices, *op};
  // "resize-window" shares the entry of "move-window".
  std::string_view name = *op == "resize-window" ? "move-window" : std::string_view(*op);
  for (auto group : {windowChanges(), appChanges()}) {
    for (const auto& entry : group) {
      if (entry.op == name) return entry.apply(applied);
    }
  }
  return "unknown op \"" + *op + "\"";
}

// --- what the changes share ---

double requireNumber(const Json& change, const char* key) {
  auto it = change.find(key);
  auto n = it == change.end() ? std::nullopt : jsonNumber(*it);
  if (!n) throw ControlError{std::string("\"") + key + "\" must be a number"};
  return *n;
}

std::int32_t requirePid(const Json& change) {
  auto it = change.find("pid");
  auto n = it == change.end() ? std::nullopt : exactInt64(*it);
  if (!n || *n < INT32_MIN || *n > INT32_MAX)
    throw ControlError{"\"pid\" must be a 32-bit integer"};
  return static_cast<std::int32_t>(*n);
}

std::pair<SimApp*, std::uint64_t> DesktopChange::element() const {
  if (auto name = stringMember(json, "element")) {
    auto it = state.names.find(*name);
    if (it == state.names.end()) throw ControlError{"no element with the id \"" + *name + "\""};
    SimApp* app = state.findApp(it->second.first);
    if (app == nullptr || !app->elements.count(it->second.second)) {
      throw ControlError{"the element \"" + *name + "\" is gone"};
    }
    return {app, it->second.second};
  }
  return {&this->app(), 0};
}

SimApp& DesktopChange::app() const {
  SimApp* a = state.findApp(requirePid(json));
  if (a == nullptr) throw ControlError{"no application with that pid"};
  return *a;
}

std::pair<SimWindowEntry*, std::pair<SimApp*, std::uint64_t>> DesktopChange::window() const {
  SimWindowEntry* entry = nullptr;
  std::pair<SimApp*, std::uint64_t> ax{nullptr, 0};
  if (auto it = json.find("number"); it != json.end()) {
    auto number = exactInt64(*it);
    for (auto& w : state.windows) {
      if (number && w.info.number == number) entry = &w;
    }
    if (entry == nullptr) throw ControlError{"no window with that number"};
    if (entry->element != 0) ax = {state.findApp(entry->elementPid), entry->element};
  } else {
    ax = element();
    for (auto& w : state.windows) {
      if (w.element == ax.second && w.elementPid == ax.first->pid) entry = &w;
    }
  }
  if (ax.first != nullptr && !ax.first->elements.count(ax.second)) ax = {nullptr, 0};
  return {entry, ax};
}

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

}  // namespace kestrune::sim
