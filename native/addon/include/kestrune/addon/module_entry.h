// The entry of a Kestrune addon, written out by hand so that
// napi_register_module_v1 is the module's only exported symbol (the version
// function of the usual macros is defined here but stays hidden).
//
//   napi_value initGeoquill(napi_env env, napi_value exports);
//   KESTRUNE_ADDON_MODULE(initGeoquill)
//
// The init function runs inside a catch-all: a C++ exception (an unreadable
// world, say) becomes a JavaScript Error thrown from require().
#pragma once

#include <node_api.h>

#include <cstdint>
#include <span>

namespace kestrune::addon {

using ModuleInit = napi_value (*)(napi_env env, napi_value exports);

struct ExportedFunction {
  const char* name;
  napi_callback callback;
};

// Runs init; a C++ exception is thrown as a JavaScript Error. Returns exports.
napi_value initModule(napi_env env, napi_value exports, ModuleInit init);

// Sets one function property per entry, in order. A property that cannot be
// set leaves a JavaScript error built from the last Node-API error pending,
// and the next entry is still tried.
void defineFunctions(napi_env env, napi_value exports, std::span<const ExportedFunction> table);

}  // namespace kestrune::addon

#define KESTRUNE_ADDON_MODULE(init)                                                     \
  extern "C" __attribute__((visibility("hidden"), used, retain)) std::int32_t           \
  node_api_module_get_api_version_v1(void) {                                            \
    return NAPI_VERSION;                                                                \
  }                                                                                     \
  extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1( \
      napi_env env, napi_value exports) {                                               \
    return ::kestrune::addon::initModule(env, exports, init);                           \
  }
