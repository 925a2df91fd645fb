// Where the drag is (the activation area on screen) and what the host's
// callback hears of it: "entered", "exited" and "dropped" with the paths.
#pragma once

#include <string>
#include <vector>

#include "kestrune/platform/drag_and_drop.h"
#include "native/lumenframe/src/notch_drop_state.h"

namespace kestrune::lumenframe {

// The activation rectangle on screen, within the panel (the whole panel when
// none is set).
platform::Rect notchDropActivationFrameInScreen(DropState& state);
bool dragSessionInsideNotchActivation(DropState& state, platform::DraggingInfo& info);
// Calls the host's callback with {type, filePaths}; the callback may
// uninstall the target.
void notifyNotchFileDrop(DropState& state, const char* type, const std::vector<std::string>& paths);
// The drag has come into the activation area ("entered", the panel takes the
// mouse) or left it ("exited"); each only on a change.
void enter(DropState& state, const std::vector<std::string>& paths);
void leave(DropState& state);

}  // namespace kestrune::lumenframe
