#include "kestrune/addon/module_entry.h"

#include <uv.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrune/addon/js_calls.h"
#include "native/addon/src/host_exit.h"

namespace kestrune::addon {
namespace {

// The module relies on the main thread throughout (the platform's main
// queue, its objects, the host's windows), so a worker never gets a copy:
// its environment runs a loop of its own, not the process's default one.
uv_loop_t* mainThreadLoop(napi_env env, const char* name) {
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) {
    throw std::runtime_error(std::string(name) + ": the host has no event loop for the addon");
  }
  if (loop != uv_default_loop()) {
    throw std::runtime_error(std::string(name) +
                             " runs only on the main thread; it cannot be loaded in a worker");
  }
  return loop;
}

AddonInstance& startInstance(napi_env env, const char* name, bool virtualClock) {
  uv_loop_t* loop = mainThreadLoop(env, name);
  auto instance = std::make_shared<AddonInstance>(
      name, platform::attachAddonPlatform(platform::AddonHost{loop, virtualClock}));
  auto* data = new std::shared_ptr<AddonInstance>(instance);
  auto finalize = [](napi_env, void* data, void*) {
    auto* kept = static_cast<std::shared_ptr<AddonInstance>*>(data);
    (*kept)->release();
    delete kept;
  };
  if (napi_set_instance_data(env, data, finalize, nullptr) != napi_ok) {
    delete data;
    throw std::runtime_error(std::string(name) + ": cannot keep the addon's state");
  }
  addEnvCleanup(env, [instance] { instance->release(); });
  endOnHostExit(env);
  return *instance;
}

}  // namespace

napi_value initModule(napi_env env, napi_value exports, const char* name, ModuleInit init,
                      bool virtualClock) {
  try {
    return init(env, exports, startInstance(env, name, virtualClock));
  } catch (const std::exception& failure) {
    throwError(env, failure.what());
  } catch (...) {
    throwError(env, std::string(name) + " could not start");
  }
  return exports;
}

namespace {

void throwLastError(napi_env env, const char* otherwise) {
  const napi_extended_error_info* info = nullptr;
  napi_get_last_error_info(env, &info);
  throwError(env,
             info != nullptr && info->error_message != nullptr ? info->error_message : otherwise);
}

}  // namespace

void defineFunctions(napi_env env, napi_value exports, std::span<const ExportedFunction> table) {
  std::vector<napi_property_descriptor> properties;
  properties.reserve(table.size());
  for (const auto& entry : table) {
    // Made here, with its name: a property's own method would be anonymous
    // in the host's stack traces and profiles.
    napi_value function = nullptr;
    if (napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr,
                             &function) != napi_ok) {
      throwLastError(env, "cannot create the exported functions");
      return;
    }
    properties.push_back({entry.name, nullptr, nullptr, nullptr, nullptr, function,
                          napi_default_jsproperty, nullptr});
  }
  if (napi_define_properties(env, exports, properties.size(), properties.data()) != napi_ok) {
    throwLastError(env, "cannot define the exported functions");
  }
}

}  // namespace kestrune::addon
