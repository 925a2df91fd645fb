// The entry of a Kestrune addon, written out by hand so that
// napi_register_module_v1 is the module's only exported symbol (the version
// function of the usual macros is defined here but stays hidden).
//
//   napi_value initGeoquill(napi_env env, napi_value exports, addon::AddonInstance& instance);
//   KESTRUNE_ADDON_MODULE("geoquill", initGeoquill)
//
// Before init runs, the entry refuses every environment but the main
// thread's (an Error from require: "geoquill runs only on the main thread"),
// attaches the platform, and makes the environment's AddonInstance, which
// the host's 'exit' and the environment's clean-up end. The init function
// runs inside a catch-all: a C++ exception (an unreadable world, say)
// becomes a JavaScript Error thrown from require().
#pragma once

#include <napi.h>
#include <node_api.h>

#include <cstdint>
#include <span>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"

namespace kestrune::addon {

using ModuleInit = napi_value (*)(napi_env env, napi_value exports, AddonInstance& instance);

struct ExportedFunction {
  const char* name;
  napi_callback callback;
};

// A function written against node-addon-api, as a table entry's callback:
//   {"getCurrentLocation", &addon::bound<&getCurrentLocation>}
// Inside a catch-all of last resort: reading the arguments allocates too.
using BoundFunction = Napi::Value (*)(const Napi::CallbackInfo& info);
template <BoundFunction function>
napi_value bound(napi_env env, napi_callback_info info) {
  return guarded(env, [&]() -> napi_value {
    Napi::CallbackInfo callbackInfo(env, info);
    return function(callbackInfo);
  });
}

// Starts the addon `name` in this environment and runs init; a C++ exception
// is thrown as a JavaScript Error. Returns exports.
// `virtualClock`: the test-support addon's choice of clock (AddonHost).
napi_value initModule(napi_env env, napi_value exports, const char* name, ModuleInit init,
                      bool virtualClock = false);

// Defines one enumerable function property per entry, in order, each
// function named as its entry. When the functions cannot be made or defined,
// a JavaScript error built from the last Node-API error is left pending.
void defineFunctions(napi_env env, napi_value exports, std::span<const ExportedFunction> table);

}  // namespace kestrune::addon

#define KESTRUNE_ADDON_MODULE(name, init) KESTRUNE_ADDON_MODULE_WITH_CLOCK(name, init, false)
// The test-support addon's entry, which selects the virtual clock.
#define KESTRUNE_ADDON_MODULE_WITH_CLOCK(name, init, virtualClock)                      \
  extern "C" __attribute__((visibility("hidden"), used, retain)) std::int32_t           \
  node_api_module_get_api_version_v1(void) {                                            \
    return NAPI_VERSION;                                                                \
  }                                                                                     \
  extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1( \
      napi_env env, napi_value exports) {                                               \
    return ::kestrune::addon::initModule(env, exports, name, init, virtualClock);       \
  }
