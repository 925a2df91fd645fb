#pragma once

#include "kestrune/platform/platform.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::glintscope {

// Serves requests on stdin until it closes; returns the exit status.
int runDaemon(platform::Platform& platform, RunLoop& loop);

}  // namespace kestrune::glintscope
