// Calls between the addon and JavaScript that every addon makes the same way.
#pragma once

#include <node_api.h>

#include <functional>
#include <string>

namespace kestrune::addon {

// Throws a TypeError with the fixed message; the caller then returns its
// "nothing happened" value (null or undefined).
void throwTypeError(napi_env env, const char* message);
// Throws an Error with the message; nothing is thrown while one is pending.
void throwError(napi_env env, const std::string& message);
// The Error for a C++ exception of ours, "kestrune addon: " and its what()
// (null: an exception that is not a std::exception); as throwError.
void throwFault(napi_env env, const char* what) noexcept;

// Calls `callback` (this = undefined) with the one argument that
// `makeArgument` builds, inside a handle scope. Meant for work that starts
// outside any JavaScript frame (platform events, timers): an exception the
// callback throws is taken off the environment and handed to the host's
// uncaught-exception handling, so it can neither vanish nor resurface from
// a later, unrelated call. A C++ exception from `makeArgument` (a report too
// large to allocate) goes the same way as an Error (throwFault), and the
// callback is not called: no C++ exception leaves these calls. Once the host
// has begun to go away the call is dropped (environmentEnding). Returns
// false when the call did not complete.
bool invokeJsCallback(napi_env env, napi_ref callback,
                      const std::function<napi_value(napi_env)>& makeArgument);
// As above, for a function value the caller holds in its own scope.
bool invokeJsFunction(napi_env env, napi_value callback,
                      const std::function<napi_value(napi_env)>& makeArgument);

// Routes a pending exception, if any, to the host's uncaught-exception path.
void reportPendingException(napi_env env);

}  // namespace kestrune::addon
