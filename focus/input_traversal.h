// The walk of one window job for editable elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "focus/input_map.h"
#include "focus/timed_accessibility.h"

namespace kestrune::glintscope {

struct TraversalContext {
  std::optional<std::string> appName;
  ScreenRect displayFrame;
  ScreenRect visibleFrame;  // the piece being walked
  std::vector<InputMapBox> boxes;
  std::unordered_set<std::string> visited;  // ids of the boxes so far
  std::int64_t elementBudget = 0;           // shared by every window and piece of the job
};

// Walks every non-minimized window of the job's application once per piece
// and stores the boxes found into `slot`, once, at the end. Every element the
// walk meets gets the short time-out, and the walk ends at its first time-out
// with the boxes found so far.
void processWindowJob(platform::Accessibility& ax, const WindowJob& job, const ScreenRect& display,
                      std::vector<InputMapBox>& slot);

void traverseForInputs(TimedAccessibility& ax, const AXElement& element, TraversalContext& context,
                       std::int64_t depth);

}  // namespace kestrune::glintscope
