// The notch file-drop target's state, shared by its exported functions and
// the open panel (which is parented to the same host window).
#pragma once

#include <memory>

#include "kestrune/platform/views.h"

namespace kestrune::lumenframe {

struct Module;
// The host window of the drop target, or null when none is installed or it is gone.
std::shared_ptr<platform::Window> notchFileDropWindow(Module& module);

}  // namespace kestrune::lumenframe
