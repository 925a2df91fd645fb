// geoquill: the entry and the JavaScript side of getCurrentLocation. The
// request logic is in location_request.cc.
#include <napi.h>

#include <memory>
#include <utility>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/addon/module_entry.h"
#include "kestrune/platform/location.h"
#include "native/geoquill/src/location_request.h"

namespace kestrune::geoquill {
namespace {

// Module state of one host environment: the environment's instance data.
struct Module {
  std::unique_ptr<platform::LocationServices> services;
  std::shared_ptr<LocationRequests> requests;
};

// {ok, lat, lng, accuracyM, authorization, error}, the fix's three only when ok,
// and "error" only when there is one.
Napi::Object resultObject(Napi::Env env, const LocationResult& result) {
  std::vector<std::pair<const char*, Napi::Value>> properties{
      {"ok", Napi::Boolean::New(env, result.ok)}};
  if (result.ok) {
    properties.push_back({"lat", Napi::Number::New(env, result.lat)});
    properties.push_back({"lng", Napi::Number::New(env, result.lng)});
    properties.push_back({"accuracyM", Napi::Number::New(env, result.accuracy)});
  }
  properties.push_back({"authorization", Napi::String::New(env, result.authorization)});
  if (result.error) properties.push_back({"error", Napi::String::New(env, *result.error)});
  return addon::dataObject(env, properties);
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

Napi::Value getCurrentLocation(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsFunction()) {
    addon::throwTypeError(env, "Expected a callback function");
    return env.Null();
  }
  double timeout = info.Length() >= 2 && info[1].IsNumber()
                       ? info[1].As<Napi::Number>().DoubleValue()
                       : kDefaultTimeoutSeconds;
  Module* module = addon::moduleState<Module>(env);
  if (module == nullptr) return env.Undefined();
  napi_value callback = info[0];
  napi_value done = addon::guarded(
      env,
      [&]() -> napi_value {
        module->requests->getCurrentLocation(std::make_unique<JsResultCallback>(env, callback),
                                             timeout);
        return nullptr;
      },
      [](const platform::PlatformException&) -> napi_value { return nullptr; });
  return Napi::Value(env, done);
}

constexpr addon::ExportedFunction kFunctions[] = {
    {"getCurrentLocation", &addon::bound<&getCurrentLocation>},
};

napi_value initGeoquill(napi_env env, napi_value exports, addon::AddonInstance& instance) {
  auto module = std::make_shared<Module>();
  module->services = platform::createLocationServices(instance.platform());
  module->requests =
      std::make_shared<LocationRequests>(*module->services, instance.platform().mainDispatcher());
  instance.setState(module);
  addon::defineFunctions(env, exports, kFunctions);
  return exports;
}

}  // namespace
}  // namespace kestrune::geoquill

KESTRUNE_ADDON_MODULE("geoquill", kestrune::geoquill::initGeoquill)
