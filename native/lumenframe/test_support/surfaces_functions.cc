// Test-support functions for the glass surfaces' stand-in areas.
//
//   surfaces.tree(windowId)   -> the window's description (appkit.window) with
//                                each view's material values ("material": glass
//                                path, tint, appearance, effect) and each layer's
//                                "shadow"; shape layers carry "path", gradient
//                                layers their colours and points; null when closed
//   surfaces.counters()       -> {transactions: {depth, commits,
//                                commitsWithActionsDisabled, implicitChanges},
//                                glassPathsSet, frameFirings, observers:
//                                {default: [names], workspace: [names]}}
//   notify(name)              -> the number of observers the notification reached
//                                (workspace notifications go to the workspace's
//                                centre, the others to the default centre)
#include "appkit/sim_appkit_instance.h"
#include "appkit/sim_objects.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "sim_functions.h"
#include "surfaces/sim_surfaces.h"

namespace kestrune::simtest {
namespace {

sim::SimSurfaces& surfaces() { return sim::SimSurfaces::instance(context()); }

napi_value tree(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto id = numberArgument(env, args[0]);
  return addon::guarded(env, [&] {
    auto window = id && *id >= 0 ? sim::simAppKit(context()).hostWindow(static_cast<std::uint64_t>(*id)) : nullptr;
    return jsFromJson(env, window ? surfaces().annotate(window->describe()) : Json(nullptr));
  });
}

napi_value counters(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] { return jsFromJson(env, surfaces().counters()); });
}

napi_value notify(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto name = stringArgument(env, args[0]);
  if (!name) {
    addon::throwTypeError(env, "Expected a notification name");
    return nullptr;
  }
  return addon::guarded(env, [&] { return numberValue(env, surfaces().notifications().post(*name)); });
}

}  // namespace

KESTRUNE_SIM_FUNCTIONS(surfaces, {
    {"surfaces.tree", &tree},
    {"surfaces.counters", &counters},
    {"notify", &notify},
})

}  // namespace kestrune::simtest
