// No C++ exception may cross Node-API: each exported callback runs its
// platform work in guarded(). A PlatformException (the platform's raise) ends
// the call with the function's failure value; any other exception is a fault
// of ours and becomes a JavaScript Error with its message.
#pragma once

#include <napi.h>
#include <node_api.h>

#include <exception>
#include <string>

#include "kestrune/addon/js_calls.h"
#include "kestrune/platform/platform_exception.h"

namespace kestrune::addon {

// body() -> napi_value; failure(const PlatformException&) -> napi_value.
template <typename Body, typename Failure>
napi_value guarded(napi_env env, Body&& body, Failure&& failure) noexcept {
  try {
    try {
      return body();
    } catch (const platform::PlatformException& raised) {
      return failure(raised);
    }
  } catch (const std::exception& fault) {
    throwFault(env, fault.what());
  } catch (...) {
    throwFault(env, nullptr);
  }
  return nullptr;
}

// Catch-all only, for callbacks without a platform failure value.
template <typename Body>
napi_value guarded(napi_env env, Body&& body) noexcept {
  return guarded(env, std::forward<Body>(body),
                 [](const platform::PlatformException& raised) -> napi_value { throw; });
}

// For node-addon-api functions: body() -> a value; a platform raise gives
// `onRaise`.
template <typename Body>
Napi::Value guardedOr(Napi::Env env, Napi::Value onRaise, Body&& body) noexcept {
  return Napi::Value(
      env, guarded(
               env, [&]() -> napi_value { return body(); },
               [&](const platform::PlatformException&) -> napi_value { return onRaise; }));
}

}  // namespace kestrune::addon
