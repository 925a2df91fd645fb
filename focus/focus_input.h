// Moving keyboard focus into an editable element of an application, chosen
// near a point, with the caret put at the end of its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "focus/timed_accessibility.h"
#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/geometry.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/json.h"

namespace kestrune::glintscope {

// Targets one collection keeps, password fields included.
inline constexpr std::size_t kMaxEditableTargets = 40;
// A point this close outside a field still counts as on it.
inline constexpr double kPointSlop = 4.0;

struct EditableTarget {
  platform::AXElement element;
  platform::ScreenRect frame;
  std::string role;
};

// The application's editable elements in walk order (password fields
// included), at most kMaxEditableTargets, each once by its signature. The
// walk ends at its first time-out with the targets found so far; after one,
// nothing more is asked.
std::vector<EditableTarget> collectEditableTargets(TimedAccessibility& ax,
                                                   const platform::AXElement& appElement);

// Caret after the last character of the element's value; failures are silent.
void moveCaretToEnd(platform::Accessibility& ax, const platform::AXElement& element);

struct ChosenTarget {
  std::size_t index;  // into the candidates
  const char* tier;   // "point", "near" or "sole"
};

// The tiers in turn; nothing when no tier finds a target.
std::optional<ChosenTarget> chooseTarget(const std::vector<EditableTarget>& candidates,
                                         std::optional<double> x, std::optional<double> y);

// The result map: "focused" and either "reason" or "method", with "tier",
// "role" or "candidates" where they apply. Every element reference the
// command obtains carries the short time-out.
Json focusInputElement(platform::Accessibility& ax, platform::Workspace& workspace,
                       std::optional<std::int32_t> pid, std::optional<double> x,
                       std::optional<double> y);

}  // namespace kestrune::glintscope
