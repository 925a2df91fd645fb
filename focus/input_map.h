// The input maps: where on screen the user could type. The focused map holds
// the frontmost application's focused element; the full map walks up to
// twelve windows front to back, each limited to its pieces not covered by
// windows in front of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "focus/ax_helpers.h"
#include "focus/input_map_records.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::glintscope {

// One window to walk.
struct WindowJob {
  std::int32_t pid = 0;
  ScreenRect cgWindowFrame;               // the window list's bounds, not clipped
  std::vector<ScreenRect> visibleFrames;  // each wider and taller than 8 points
  std::optional<std::string> appName;
  AXElement appElement;
  bool isTerminalHost = false;
};

// The entry's owner pid when present and within the signed 32-bit range.
std::optional<std::int32_t> windowOwnerPid(const platform::WindowInfo& entry);

// Jobs in window-list order, from the window list and the display D.
std::vector<WindowJob> planWindowJobs(Desktop& desktop, const ScreenRect& display);

// Blocks until every window job is done. Any thread. The jobs run in
// parallel on `pool` (up to one thread each, the calling thread among them),
// or one after another on the calling thread without one.
InputMapResult buildInputMap(Desktop& desktop, GrowingQueue* pool);

InputMapResult buildFocusedInputMap(Desktop& desktop);

// The boxes of all slots in job order, each id once (the earlier job's box).
std::vector<InputMapBox> mergeById(const std::vector<std::vector<InputMapBox>>& slots);

}  // namespace kestrune::glintscope
