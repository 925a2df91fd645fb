/* The smallest Node-API addon: one exported function. The baseline for the
   load time of the project's addons. */
#include <node_api.h>

static napi_value hello(napi_env env, napi_callback_info info) {
  napi_value result;
  napi_get_boolean(env, 1, &result);
  return result;
}

NAPI_MODULE_INIT() {
  napi_value function;
  napi_create_function(env, "hello", NAPI_AUTO_LENGTH, hello, NULL, &function);
  napi_set_named_property(env, exports, "hello", function);
  return exports;
}
