#include "kestrune/addon/module_entry.h"

#include <exception>
#include <string>

#include "kestrune/addon/js_calls.h"

namespace kestrune::addon {

napi_value initModule(napi_env env, napi_value exports, ModuleInit init) {
  try {
    return init(env, exports);
  } catch (const std::exception& failure) {
    throwError(env, failure.what());
  } catch (...) {
    throwError(env, "the addon could not start");
  }
  return exports;
}

void defineFunctions(napi_env env, napi_value exports, std::span<const ExportedFunction> table) {
  for (const auto& entry : table) {
    napi_value function = nullptr;
    napi_status status =
        napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr, &function);
    if (status == napi_ok) status = napi_set_named_property(env, exports, entry.name, function);
    if (status == napi_ok) continue;
    const napi_extended_error_info* info = nullptr;
    napi_get_last_error_info(env, &info);
    throwError(env, info != nullptr && info->error_message != nullptr
                        ? info->error_message
                        : "cannot set an exported function");
  }
}

}  // namespace kestrune::addon
