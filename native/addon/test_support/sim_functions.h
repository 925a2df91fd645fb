// The test-support addon (kestrune_sim.node): scripts the simulated Mac that
// the shipped addons of the same process use. Built with the tests only.
//
// Each feature adds its functions from a source file of its own (any
// native/*/test_support/*.cc is built in):
//
//   KESTRUNE_SIM_FUNCTIONS(location, {
//       {"location.script", &scriptLocation},
//       {"location.deliver", &deliverLocation},
//   });
//
// A dotted name puts the function into a nested object of the exports.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrune/addon/module_entry.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::simtest {

struct SimFunctionTable {
  static std::vector<addon::ExportedFunction>& all();
  static bool add(std::initializer_list<addon::ExportedFunction> functions);
};

#define KESTRUNE_SIM_FUNCTIONS(group, ...)                     \
  namespace {                                                  \
  [[maybe_unused]] const bool registered_##group =             \
      ::kestrune::simtest::SimFunctionTable::add(__VA_ARGS__); \
  }

inline sim::SimAddonContext& context() { return sim::SimAddonContext::instance(); }

// Up to `count` arguments; missing ones read as undefined.
std::vector<napi_value> arguments(napi_env env, napi_callback_info info, std::size_t count);

// A JavaScript value through JSON (JSON.stringify, then the project's
// parser); nothing, with a TypeError thrown, when it has no JSON form.
std::optional<Json> jsonFromJs(napi_env env, napi_value value);
napi_value jsFromJson(napi_env env, const Json& value);

std::optional<double> numberArgument(napi_env env, napi_value value);
std::optional<std::string> stringArgument(napi_env env, napi_value value);
// Nothing, with a TypeError thrown, when the value is not a boolean.
std::optional<bool> booleanArgument(napi_env env, napi_value value);
// False, with a TypeError of that message thrown, when the value is of
// another type.
bool expectType(napi_env env, napi_value value, napi_valuetype type, const char* message);
napi_value undefinedValue(napi_env env);
napi_value numberValue(napi_env env, double value);

}  // namespace kestrune::simtest
