// The local and global event monitors that watch a file drag beside the drop
// view: they enter, leave and drop as the mouse moves and is released.
#pragma once

#include <functional>
#include <memory>

#include "kestrune/platform/drag_and_drop.h"
#include "native/lumenframe/src/notch_drop_state.h"

namespace kestrune::lumenframe {

// Removes both monitors, if any.
void removeMonitors(DropState& state);
// Monitors hold the state weakly, and strongly while they handle an event.
std::function<void(const platform::MonitoredEvent&)> monitorHandler(
    const std::shared_ptr<DropState>& state);

}  // namespace kestrune::lumenframe
