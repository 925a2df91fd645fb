// The window controls as JavaScript functions.
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/js_values.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/native_handle.h"
#include "native/lumenframe/src/window_controls.h"

namespace kestrune::lumenframe {
namespace {

// The window of the handle's view, or null when either is missing.
std::shared_ptr<platform::Window> windowOfHandle(napi_env env, napi_value handle) {
  Module* module = loadedModule();
  if (module == nullptr) return nullptr;
  auto view = viewFromHandle(env, handle, module->appkit.windows);
  return view ? view->window() : nullptr;
}

auto falseOnRaise(napi_env env) {
  return [env](const platform::PlatformException&) { return jsBoolean(env, false); };
}

}  // namespace

napi_value SetWindowCornerRadius(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 2);
  if (args.count < 2) {
    addon::throwTypeError(env, "Expected 2 arguments");
    return jsNull(env);
  }
  if (!isHandle(env, args[0]) || typeOf(env, args[1]) != napi_number) {
    addon::throwTypeError(env, "Invalid arguments");
    return jsNull(env);
  }
  double radius = 0;
  napi_get_value_double(env, args[1], &radius);
  return addon::guarded(
      env,
      [&] {
        auto window = windowOfHandle(env, args[0]);
        return jsBoolean(env, window && setWindowCornerRadius(*window, radius));
      },
      falseOnRaise(env));
}

// Guarded as well: a raise here would otherwise cross into the host.
napi_value GetWindowCornerRadius(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 1);
  return addon::guarded(
      env,
      [&] {
        auto window = windowOfHandle(env, args[0]);
        return jsNumber(env, window ? windowCornerRadius(*window) : -1);
      },
      [env](const platform::PlatformException&) { return jsNumber(env, -1); });
}

namespace {

// The check shared by the two functions that take a handle and a boolean.
bool handleAndBoolean(napi_env env, const CallArguments& args, bool& flag) {
  if (args.count < 2 || !isHandle(env, args[0]) || typeOf(env, args[1]) != napi_boolean) {
    addon::throwTypeError(env, "Expected native window handle and boolean");
    return false;
  }
  napi_get_value_bool(env, args[1], &flag);
  return true;
}

}  // namespace

napi_value SetWindowExcludedFromWindowsMenu(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 2);
  bool excluded = false;
  if (!handleAndBoolean(env, args, excluded)) return jsNull(env);
  return addon::guarded(
      env,
      [&] {
        auto window = windowOfHandle(env, args[0]);
        return jsBoolean(env, window && setWindowExcludedFromWindowsMenu(*window, excluded));
      },
      falseOnRaise(env));
}

napi_value SetWindowKeyboardFocus(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 2);
  bool focus = false;
  if (!handleAndBoolean(env, args, focus)) return jsNull(env);
  return addon::guarded(
      env,
      [&] {
        auto window = windowOfHandle(env, args[0]);
        return jsBoolean(env, window && setWindowKeyboardFocus(*window, focus));
      },
      falseOnRaise(env));
}

}  // namespace kestrune::lumenframe
