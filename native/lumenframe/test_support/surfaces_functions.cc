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
//   surfaces.moveView(windowId, viewId, parentId | null)
//                             -> bool: the host moves one of the window's views
//                                into another of its views (on top), or takes it
//                                out of its superview (null)
//   notify(name)              -> the number of observers the notification reached
//                                (workspace notifications go to the workspace's
//                                centre, the others to the default centre)
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "native/addon/test_support/sim_functions.h"
#include "platform/sim/addon/appkit/sim_appkit_instance.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/surfaces/sim_surfaces.h"

namespace kestrune::simtest {
namespace {

sim::SimSurfaces& surfaces() { return sim::SimSurfaces::instance(context()); }

napi_value tree(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto id = numberArgument(env, args[0]);
  return addon::guarded(env, [&] {
    auto window = id && *id >= 0
                      ? sim::simAppKit(context()).hostWindow(static_cast<std::uint64_t>(*id))
                      : nullptr;
    return jsFromJson(env, window ? surfaces().annotate(window->describe()) : Json(nullptr));
  });
}

std::shared_ptr<platform::View> findView(const std::shared_ptr<platform::View>& at,
                                         std::uint64_t id) {
  if (!at) return nullptr;
  if (dynamic_cast<sim::SimNode&>(*at).objectId() == id) return at;
  for (const auto& sub : dynamic_cast<sim::SimViewLinks&>(*at).subviewList) {
    if (auto found = findView(sub, id)) return found;
  }
  return nullptr;
}

napi_value moveView(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 3);
  auto windowId = numberArgument(env, args[0]);
  auto viewId = numberArgument(env, args[1]);
  auto parentId = numberArgument(env, args[2]);
  return addon::guarded(env, [&] {
    auto window = windowId && *windowId >= 0
                      ? sim::simAppKit(context()).hostWindow(static_cast<std::uint64_t>(*windowId))
                      : nullptr;
    std::shared_ptr<platform::View> root = window ? window->frameView() : nullptr;
    auto view = viewId ? findView(root, static_cast<std::uint64_t>(*viewId)) : nullptr;
    auto parent = parentId ? findView(root, static_cast<std::uint64_t>(*parentId)) : nullptr;
    bool ok = view && (parent || !parentId);
    if (ok && parent) {
      sim::simDetachView(*view);
      parent->addSubview(view);
    } else if (ok) {
      sim::simDetachView(*view);
    }
    napi_value out;
    napi_get_boolean(env, ok, &out);
    return out;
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
  return addon::guarded(env,
                        [&] { return numberValue(env, surfaces().notifications().post(*name)); });
}

}  // namespace

KESTRUNE_SIM_FUNCTIONS(surfaces, {
                                     {"surfaces.tree", &tree},
                                     {"surfaces.counters", &counters},
                                     {"surfaces.moveView", &moveView},
                                     {"notify", &notify},
                                 })

}  // namespace kestrune::simtest
