// geoquill: the entry and the JavaScript side of getCurrentLocation. The
// request logic is in location_request.cc.
#include <napi.h>

#include <memory>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/module_entry.h"
#include "kestrune/platform/location.h"
#include "native/geoquill/src/location_request.h"

namespace kestrune::geoquill {
namespace {

// Module state of one host environment, owned by its clean-up.
struct Module {
  std::unique_ptr<platform::LocationServices> services;
  std::shared_ptr<LocationRequests> requests;
};

napi_value resultObject(napi_env env, const LocationResult& result) {
  Napi::Env napi(env);
  auto object = Napi::Object::New(napi);
  object.Set("ok", Napi::Boolean::New(napi, result.ok));
  if (result.ok) {
    object.Set("lat", Napi::Number::New(napi, result.lat));
    object.Set("lng", Napi::Number::New(napi, result.lng));
    object.Set("accuracyM", Napi::Number::New(napi, result.accuracy));
  }
  object.Set("authorization", Napi::String::New(napi, result.authorization));
  if (result.error) object.Set("error", Napi::String::New(napi, *result.error));
  return object;
}

class JsResultCallback : public ResultCallback {
 public:
  JsResultCallback(napi_env env, napi_value function) : function_(env, function) {}
  void call(const LocationResult& result) override {
    addon::invokeJsCallback(function_.env(), function_.ref(),
                            [&](napi_env env) { return resultObject(env, result); });
  }

 private:
  addon::FunctionRef function_;
};

napi_value GetCurrentLocation(napi_env env, napi_callback_info callbackInfo) {
  Napi::CallbackInfo info(env, callbackInfo);
  if (info.Length() < 1 || !info[0].IsFunction()) {
    addon::throwTypeError(env, "Expected a callback function");
    return nullptr;
  }
  double timeout = info.Length() >= 2 && info[1].IsNumber()
                       ? info[1].As<Napi::Number>().DoubleValue()
                       : kDefaultTimeoutSeconds;
  Module* module = nullptr;
  napi_get_instance_data(env, reinterpret_cast<void**>(&module));
  napi_value callback = info[0];
  return addon::guarded(
      env,
      [&]() -> napi_value {
        module->requests->getCurrentLocation(std::make_unique<JsResultCallback>(env, callback),
                                             timeout);
        return nullptr;
      },
      [](const platform::PlatformException&) -> napi_value { return nullptr; });
}

constexpr addon::ExportedFunction kFunctions[] = {
    {"getCurrentLocation", &GetCurrentLocation},
};

napi_value initGeoquill(napi_env env, napi_value exports) {
  auto& platform = addon::attachPlatform(env);
  auto module = std::make_shared<Module>();
  module->services = platform::createLocationServices(platform);
  module->requests =
      std::make_shared<LocationRequests>(*module->services, platform.mainDispatcher());
  napi_set_instance_data(env, module.get(), nullptr, nullptr);
  addon::addEnvCleanup(env, [module]() mutable { module.reset(); });
  addon::defineFunctions(env, exports, kFunctions);
  return exports;
}

}  // namespace
}  // namespace kestrune::geoquill

KESTRUNE_ADDON_MODULE(kestrune::geoquill::initGeoquill)
