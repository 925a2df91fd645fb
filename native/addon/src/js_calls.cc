#include "kestrune/addon/js_calls.h"

#include <exception>

#include "kestrune/addon/environment.h"

namespace kestrune::addon {
namespace {

// A handle scope that closes however the call ends: node checks at the
// return of every call into the module that each scope opened was closed,
// and ends the host when one was not.
class HandleScope {
 public:
  explicit HandleScope(napi_env env) : env_(env) {
    if (napi_open_handle_scope(env, &scope_) != napi_ok) scope_ = nullptr;
  }
  ~HandleScope() {
    if (scope_ != nullptr) napi_close_handle_scope(env_, scope_);
  }
  HandleScope(const HandleScope&) = delete;
  HandleScope& operator=(const HandleScope&) = delete;
  explicit operator bool() const { return scope_ != nullptr; }

 private:
  napi_env env_;
  napi_handle_scope scope_ = nullptr;
};

// The argument, or nothing with an Error pending when building it failed.
// No C++ exception leaves here: the call comes from outside any JavaScript
// frame (a platform event, a timer), where nothing of ours could catch it.
napi_value buildArgument(napi_env env,
                         const std::function<napi_value(napi_env)>& makeArgument) noexcept {
  try {
    return makeArgument(env);
  } catch (const std::exception& fault) {
    throwFault(env, fault.what());
  } catch (...) {
    throwFault(env, nullptr);
  }
  return nullptr;
}

}  // namespace

void throwTypeError(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
}

void throwError(napi_env env, const std::string& message) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
  napi_throw_error(env, nullptr, message.c_str());
}

void throwFault(napi_env env, const char* what) noexcept {
  constexpr char kUnexpected[] = "kestrune addon: unexpected failure";
  try {
    throwError(env, what != nullptr ? std::string("kestrune addon: ") + what : kUnexpected);
  } catch (...) {
    // Not even the message could be made.
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && !pending) {
      napi_throw_error(env, nullptr, kUnexpected);
    }
  }
}

void reportPendingException(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return;
  napi_value error = nullptr;
  if (napi_get_and_clear_last_exception(env, &error) == napi_ok && error != nullptr) {
    napi_fatal_exception(env, error);
  }
}

bool invokeJsFunction(napi_env env, napi_value callback,
                      const std::function<napi_value(napi_env)>& makeArgument) {
  if (environmentEnding(env)) return false;  // dropped: JavaScript may not run
  HandleScope scope(env);
  if (!scope) return false;
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  napi_value argument = buildArgument(env, makeArgument);
  bool called = argument != nullptr &&
                napi_call_function(env, undefined, callback, 1, &argument, nullptr) == napi_ok;
  reportPendingException(env);
  return called;
}

bool invokeJsCallback(napi_env env, napi_ref callback,
                      const std::function<napi_value(napi_env)>& makeArgument) {
  if (environmentEnding(env)) return false;
  HandleScope scope(env);
  if (!scope) return false;
  napi_value function = nullptr;
  return napi_get_reference_value(env, callback, &function) == napi_ok && function != nullptr &&
         invokeJsFunction(env, function, makeArgument);
}

}  // namespace kestrune::addon
