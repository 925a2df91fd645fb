// Test-support functions for the simulated application kit: the host's
// windows and their native handles, view and layer trees, method tables, the
// application's state and get-URL events.
//
//   appkit.createHostWindow(spec)        -> {id, handle}  (see SimAppKit::createHostWindow)
//   appkit.closeWindow(id)               -> bool
//   appkit.setFrame(id, [x, y, w, h])    -> bool           (the host resizes or moves it)
//   appkit.replaceContentView(id, spec)  -> {id, handle} | null
//   appkit.window(id)                    -> description | null (its view tree under "frameView")
//   appkit.windows()                     -> every live window, front first
//   appkit.classes()                     -> method and selector tables, associated values
//   appkit.application()                 -> active state, delegate, posted events, haptics,
//                                           activities, Apple-event handlers
//   appkit.setActive(bool)
//   appkit.getURL(spec, route?)          -> {delivered, route, status}
//   appkit.drag.begin(items), .move(x, y, button?), .release(order?, button?),
//   .cancel(), .state()                  (see SimDragAndDrop)
//   appkit.openPanel.queue(answer), .last(), .onModal(fn)
#include <cstdint>
#include <cstring>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "native/addon/test_support/sim_functions.h"
#include "platform/sim/addon/appkit/sim_appkit_instance.h"
#include "platform/sim/addon/appkit/sim_drag.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/appkit/sim_services.h"

namespace kestrune::simtest {
namespace {

sim::SimAppKit& kit() { return sim::simAppKit(context()); }

napi_value handleFor(napi_env env, const platform::View& view) {
  std::uint64_t address = reinterpret_cast<std::uintptr_t>(&view);
  napi_value buffer = nullptr;
  void* copy = nullptr;
  napi_create_buffer_copy(env, sizeof address, &address, &copy, &buffer);
  return buffer;
}

napi_value windowResult(napi_env env, const sim::SimWindow& window,
                        const std::shared_ptr<platform::View>& view) {
  napi_value out = nullptr;
  napi_create_object(env, &out);
  napi_set_named_property(env, out, "id", numberValue(env, static_cast<double>(window.objectId())));
  if (view) napi_set_named_property(env, out, "handle", handleFor(env, *view));
  return out;
}

std::optional<std::uint64_t> idArgument(napi_env env, napi_value value) {
  auto n = numberArgument(env, value);
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*n);
}

napi_value createHostWindow(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  napi_valuetype type;
  napi_typeof(env, args[0], &type);
  std::optional<Json> spec = Json::object();
  if (type != napi_undefined) spec = jsonFromJs(env, args[0]);
  if (!spec) return nullptr;
  return addon::guarded(env, [&] {
    auto window = kit().createHostWindow(*spec);
    return windowResult(env, *window, window->contentViewInternal());
  });
}

napi_value closeWindow(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto id = idArgument(env, args[0]);
  return addon::guarded(env, [&] {
    napi_value out;
    napi_get_boolean(env, id && kit().closeWindow(*id), &out);
    return out;
  });
}

napi_value setFrame(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 2);
  auto id = idArgument(env, args[0]);
  auto frame = jsonFromJs(env, args[1]);
  if (!frame) return nullptr;
  return addon::guarded(env, [&] {
    auto window = id ? kit().hostWindow(*id) : nullptr;
    bool ok = window && frame->is_array() && frame->size() == 4;
    if (ok) {
      window->setFrameInternal({frame->at(0).get<double>(), frame->at(1).get<double>(),
                                frame->at(2).get<double>(), frame->at(3).get<double>()});
    }
    napi_value out;
    napi_get_boolean(env, ok, &out);
    return out;
  });
}

napi_value replaceContentView(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 2);
  auto id = idArgument(env, args[0]);
  auto spec = jsonFromJs(env, args[1]);
  if (!spec) return nullptr;
  return addon::guarded(env, [&]() -> napi_value {
    auto window = id ? kit().hostWindow(*id) : nullptr;
    if (!window) {
      napi_value null;
      napi_get_null(env, &null);
      return null;
    }
    auto frame = window->frameInternal();
    auto view = kit().createViewFromSpec(*spec, {0, 0, frame.width, frame.height});
    window->setContentViewInternal(view);
    napi_value out = nullptr;
    napi_create_object(env, &out);
    napi_set_named_property(
        env, out, "id",
        numberValue(env, static_cast<double>(dynamic_cast<sim::SimNode&>(*view).objectId())));
    napi_set_named_property(env, out, "handle", handleFor(env, *view));
    return out;
  });
}

napi_value window(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto id = idArgument(env, args[0]);
  return addon::guarded(env, [&] {
    auto window = id ? kit().hostWindow(*id) : nullptr;
    return jsFromJson(env, window ? window->describe() : Json(nullptr));
  });
}

napi_value windows(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] { return jsFromJson(env, kit().describeWindows()); });
}

napi_value classes(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] { return jsFromJson(env, kit().describeClasses()); });
}

napi_value application(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] { return jsFromJson(env, kit().describeApplication()); });
}

napi_value setActive(napi_env env, napi_callback_info info) {
  auto active = booleanArgument(env, arguments(env, info, 1)[0]);
  if (!active) return nullptr;
  return addon::guarded(env, [&] {
    kit().setActive(*active);
    return undefinedValue(env);
  });
}

napi_value getURL(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 2);
  std::optional<Json> spec;
  if (auto text = stringArgument(env, args[0]))
    spec = Json{{"url", *text}};
  else
    spec = jsonFromJs(env, args[0]);
  if (!spec || !spec->is_object()) {
    if (spec) addon::throwTypeError(env, "Expected a URL string or an event object");
    return nullptr;
  }
  auto route = stringArgument(env, args[1]).value_or("current");
  return addon::guarded(
      env, [&] { return jsFromJson(env, kit().simAppleEvents().deliverGetURL(*spec, route)); });
}

napi_value dragBegin(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto items = jsonFromJs(env, args[0]);
  if (!items) return nullptr;
  if (!items->is_object()) {
    addon::throwTypeError(env, "Expected an object of drag items");
    return nullptr;
  }
  return addon::guarded(env, [&] {
    kit().simDrag().begin(*items);
    return undefinedValue(env);
  });
}

napi_value dragMove(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 3);
  auto x = numberArgument(env, args[0]);
  auto y = numberArgument(env, args[1]);
  if (!x || !y) {
    addon::throwTypeError(env, "Expected x and y");
    return nullptr;
  }
  auto button = stringArgument(env, args[2]).value_or("left");
  return addon::guarded(env, [&] {
    kit().simDrag().move({*x, *y}, button);
    return undefinedValue(env);
  });
}

napi_value dragRelease(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 2);
  auto order = stringArgument(env, args[0]).value_or("viewFirst");
  auto button = stringArgument(env, args[1]).value_or("left");
  return addon::guarded(env, [&] {
    kit().simDrag().release(order, button);
    return undefinedValue(env);
  });
}

napi_value dragCancel(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    kit().simDrag().cancel();
    return undefinedValue(env);
  });
}

napi_value dragState(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] { return jsFromJson(env, kit().simDrag().describe()); });
}

napi_value panelQueue(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto answer = jsonFromJs(env, args[0]);
  if (!answer) return nullptr;
  return addon::guarded(env, [&] {
    kit().simDrag().queuePanelAnswer(*answer);
    return undefinedValue(env);
  });
}

napi_value panelLast(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] { return jsFromJson(env, kit().simDrag().lastPanel()); });
}

// The function a modal run calls when its answer asks for it; released in
// the environment's clean-up.
addon::FunctionRef& modalFunction() {
  static auto* kept = new addon::FunctionRef;
  return *kept;
}

napi_value panelOnModal(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  if (!expectType(env, args[0], napi_function, "Expected a function")) return nullptr;
  return addon::guarded(env, [&] {
    static bool cleanupAdded = false;
    if (!cleanupAdded) {
      addon::addEnvCleanup(env, [] { modalFunction().reset(); });
      cleanupAdded = true;
    }
    modalFunction() = addon::FunctionRef(env, args[0]);
    kit().simDrag().setModalHook([] {
      auto& fn = modalFunction();
      if (fn)
        addon::invokeJsCallback(fn.env(), fn.ref(), [](napi_env e) { return undefinedValue(e); });
    });
    return undefinedValue(env);
  });
}

}  // namespace

KESTRUNE_SIM_FUNCTIONS(appkitDrag, {
                                       {"appkit.drag.begin", &dragBegin},
                                       {"appkit.drag.move", &dragMove},
                                       {"appkit.drag.release", &dragRelease},
                                       {"appkit.drag.cancel", &dragCancel},
                                       {"appkit.drag.state", &dragState},
                                       {"appkit.openPanel.queue", &panelQueue},
                                       {"appkit.openPanel.last", &panelLast},
                                       {"appkit.openPanel.onModal", &panelOnModal},
                                   })

KESTRUNE_SIM_FUNCTIONS(appkit, {
                                   {"appkit.createHostWindow", &createHostWindow},
                                   {"appkit.closeWindow", &closeWindow},
                                   {"appkit.setFrame", &setFrame},
                                   {"appkit.replaceContentView", &replaceContentView},
                                   {"appkit.window", &window},
                                   {"appkit.windows", &windows},
                                   {"appkit.classes", &classes},
                                   {"appkit.application", &application},
                                   {"appkit.setActive", &setActive},
                                   {"appkit.getURL", &getURL},
                               })

}  // namespace kestrune::simtest
