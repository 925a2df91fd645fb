// The drop target's panel class (never key or main) and the drop view it
// holds, whose dragging messages watch the drag beside the monitors.
#pragma once

#include <memory>

#include "kestrune/platform/objc_runtime.h"
#include "kestrune/platform/views.h"
#include "native/lumenframe/src/notch_drop_state.h"

namespace kestrune::lumenframe {

std::shared_ptr<platform::RuntimeClass> panelClass(DropState& state);
// The view holds the state weakly, and strongly for each delivery.
std::shared_ptr<platform::View> makeDropView(const std::shared_ptr<DropState>& state,
                                             const platform::Rect& frame);

}  // namespace kestrune::lumenframe
