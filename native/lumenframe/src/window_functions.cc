// The window controls as JavaScript functions.
#include <napi.h>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/module_entry.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/native_handle.h"
#include "native/lumenframe/src/window_controls.h"

namespace kestrune::lumenframe {
namespace {

// The window of the handle's view, or null when either is missing.
std::shared_ptr<platform::Window> windowOfHandle(Napi::Env env, Napi::Value handle) {
  Module* module = moduleOf(env);
  if (module == nullptr) return nullptr;
  auto view = viewFromHandle(env, handle, module->appkit.windows);
  return view ? view->window() : nullptr;
}

Napi::Value typeError(Napi::Env env, const char* message) {
  addon::throwTypeError(env, message);
  return env.Null();
}

}  // namespace

Napi::Value setWindowCornerRadius(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2) return typeError(env, "Expected 2 arguments");
  if (!isHandle(env, info[0]) || !info[1].IsNumber()) return typeError(env, "Invalid arguments");
  double radius = info[1].As<Napi::Number>().DoubleValue();
  return addon::guardedOr(env, Napi::Boolean::New(env, false), [&] {
    auto window = windowOfHandle(env, info[0]);
    return Napi::Boolean::New(env, window && setCornerRadius(*window, radius));
  });
}

// Guarded as well: a raise here would otherwise cross into the host.
Napi::Value getWindowCornerRadius(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return addon::guardedOr(env, Napi::Number::New(env, -1), [&] {
    auto window = windowOfHandle(env, info[0]);
    return Napi::Number::New(env, window ? windowCornerRadius(*window) : -1);
  });
}

namespace {

// The functions that take a handle and a boolean: `control(window, flag)`.
template <bool (*control)(platform::Window&, bool)>
Napi::Value handleAndBoolean(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !isHandle(env, info[0]) || !info[1].IsBoolean())
    return typeError(env, "Expected native window handle and boolean");
  bool flag = info[1].As<Napi::Boolean>().Value();
  return addon::guardedOr(env, Napi::Boolean::New(env, false), [&] {
    auto window = windowOfHandle(env, info[0]);
    return Napi::Boolean::New(env, window && control(*window, flag));
  });
}

}  // namespace

Napi::Value setWindowExcludedFromWindowsMenu(const Napi::CallbackInfo& info) {
  return handleAndBoolean<&setExcludedFromWindowsMenu>(info);
}
Napi::Value setWindowKeyboardFocus(const Napi::CallbackInfo& info) {
  return handleAndBoolean<&setKeyboardFocus>(info);
}

}  // namespace kestrune::lumenframe
