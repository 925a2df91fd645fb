// The host's 'exit', as the addons hear it (host_exit.cc).
#pragma once

#include <node_api.h>

namespace kestrune::addon {

// Has the instance of this environment end at the process's real 'exit'.
// One listener on `process` serves every load of every Kestrune addon.
void endOnHostExit(napi_env env);

}  // namespace kestrune::addon
