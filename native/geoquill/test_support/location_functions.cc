// Test-support functions for the simulated location services.
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "native/addon/test_support/sim_functions.h"
#include "platform/sim/addon/location/sim_location.h"

namespace kestrune::simtest {
namespace {

std::optional<sim::LocationEvent> eventArgument(napi_env env, napi_value value) {
  auto json = jsonFromJs(env, value);
  if (!json) return std::nullopt;
  try {
    return sim::SimLocation::parseEvent(*json);
  } catch (const sim::WorldError& error) {
    addon::throwTypeError(env, error.what());
    return std::nullopt;
  }
}

// location.script([event, ...]): replayed from each start of updates, each
// event "afterMs" after it (docs/world.md, section "location").
napi_value script(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  bool isArray = false;
  napi_is_array(env, args[0], &isArray);
  if (!isArray) {
    addon::throwTypeError(env, "Expected a list of location events");
    return nullptr;
  }
  std::uint32_t length = 0;
  napi_get_array_length(env, args[0], &length);
  std::vector<sim::LocationEvent> events;
  for (std::uint32_t i = 0; i < length; ++i) {
    napi_value item = nullptr;
    napi_get_element(env, args[0], i, &item);
    auto event = eventArgument(env, item);
    if (!event) return nullptr;
    events.push_back(std::move(*event));
  }
  return addon::guarded(env, [&] {
    sim::SimLocation::instance().setScript(std::move(events));
    return undefinedValue(env);
  });
}

// location.deliver(event): fixes or an error to the managers updating now, or
// a new authorization status to all; the main queue then runs, so delegates
// have seen it when this returns.
napi_value deliver(napi_env env, napi_callback_info info) {
  auto event = eventArgument(env, arguments(env, info, 1)[0]);
  if (!event) return nullptr;
  return addon::guarded(env, [&] {
    sim::SimLocation::instance().deliver(*event);
    auto& queue = context().mainQueue();
    queue.runPosted();
    queue.fireDue();
    return undefinedValue(env);
  });
}

// location.status(): the Mac's authorization status now.
napi_value status(napi_env env, napi_callback_info) {
  return addon::guarded(env,
                        [&] { return numberValue(env, sim::SimLocation::instance().status()); });
}

}  // namespace

KESTRUNE_SIM_FUNCTIONS(location, {
                                     {"location.script", &script},
                                     {"location.deliver", &deliver},
                                     {"location.status", &status},
                                 })

}  // namespace kestrune::simtest
