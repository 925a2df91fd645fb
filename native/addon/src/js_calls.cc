#include "kestrune/addon/js_calls.h"

#include "kestrune/addon/environment.h"

namespace kestrune::addon {

void throwTypeError(napi_env env, const char* message) {
  napi_throw_type_error(env, nullptr, message);
}

void throwError(napi_env env, const std::string& message) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
  napi_throw_error(env, nullptr, message.c_str());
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
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return false;
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  napi_value argument = makeArgument(env);
  bool called = argument != nullptr &&
                napi_call_function(env, undefined, callback, 1, &argument, nullptr) == napi_ok;
  reportPendingException(env);
  napi_close_handle_scope(env, scope);
  return called;
}

bool invokeJsCallback(napi_env env, napi_ref callback,
                      const std::function<napi_value(napi_env)>& makeArgument) {
  if (environmentEnding(env)) return false;
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return false;
  napi_value function = nullptr;
  bool called = napi_get_reference_value(env, callback, &function) == napi_ok &&
                function != nullptr && invokeJsFunction(env, function, makeArgument);
  napi_close_handle_scope(env, scope);
  return called;
}

}  // namespace kestrune::addon
