// The control channel's changes (docs/world.md lists them), one function
// each, in two groups: those of elements and windows
// (sim_desktop_window_changes.cc) and those of applications and the desktop
// as a whole (sim_desktop_app_changes.cc). DesktopState::applyChange picks
// the op and undoes a change that fails half-way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sim/desktop/sim_desktop_state.h"

namespace kestrune::sim {

// What is wrong with a change, thrown from deep inside it.
struct ControlError {
  std::string message;
};

double requireNumber(const Json& change, const char* key);
std::int32_t requirePid(const Json& change);

// One change as it is applied: its JSON, the state it changes and the
// notices it causes.
struct DesktopChange {
  DesktopState& state;
  const Json& json;
  DesktopNotices& notices;
  std::string op;

  // The element the change names: "element" (a world id), else the
  // application element of "pid".
  std::pair<SimApp*, std::uint64_t> element() const;
  // The application of "pid".
  SimApp& app() const;
  // The window entry and accessibility window the change names: "number" (a
  // window number) or "element" (the accessibility window); either may be
  // absent.
  std::pair<SimWindowEntry*, std::pair<SimApp*, std::uint64_t>> window() const;
};

// Each applies its change or returns what is wrong with it.
using ChangeOp = std::optional<std::string> (*)(DesktopChange& change);
struct ChangeEntry {
  std::string_view op;
  ChangeOp apply;
};
std::span<const ChangeEntry> windowChanges();
std::span<const ChangeEntry> appChanges();

// Adds the application (and its window-list entries, in front) as one
// launch does; throws WorldError for one that cannot be read.
std::int32_t addLaunched(DesktopState& state, const Json& app, const Json* windows);

}  // namespace kestrune::sim
