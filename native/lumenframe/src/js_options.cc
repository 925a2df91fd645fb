#include "native/lumenframe/src/js_options.h"

#include <napi.h>

#include <cmath>
#include <string>

namespace kestrune::lumenframe {

bool isOptionsObject(napi_env env, napi_value value) {
  return value != nullptr && Napi::Value(env, value).IsObject();  // functions included
}

bool isNumberValue(napi_env env, napi_value value) {
  return value != nullptr && Napi::Value(env, value).IsNumber();
}

std::optional<napi_value> optionValue(napi_env env, napi_value object, std::string_view key) {
  Napi::Env napi(env);
  // An earlier read threw: read nothing more, the exception goes to the caller.
  if (napi.IsExceptionPending()) return std::nullopt;
  auto options = Napi::Object(env, object);
  const std::string name(key);
  bool has = options.Has(name);
  if (napi.IsExceptionPending() || !has) return std::nullopt;
  Napi::Value value = options.Get(name);
  if (napi.IsExceptionPending()) return std::nullopt;
  return value;
}

double toNumber(napi_env env, napi_value value) {
  Napi::Env napi(env);
  Napi::Number number = Napi::Value(env, value).ToNumber();
  return napi.IsExceptionPending() ? std::nan("") : number.DoubleValue();
}

std::optional<double> optionToNumber(napi_env env, napi_value object, std::string_view key) {
  auto value = optionValue(env, object, key);
  if (!value) return std::nullopt;
  return toNumber(env, *value);
}

bool optionToBoolean(napi_env env, napi_value object, std::string_view key, bool absent) {
  auto value = optionValue(env, object, key);
  if (!value) return absent;
  Napi::Boolean flag = Napi::Value(env, *value).ToBoolean();
  return exceptionPending(env) ? absent : flag.Value();
}

std::optional<double> optionNumber(napi_env env, napi_value object, std::string_view key) {
  auto value = optionValue(env, object, key);
  if (!value || !isNumberValue(env, *value)) return std::nullopt;
  return Napi::Value(env, *value).As<Napi::Number>().DoubleValue();
}

GlassBezier optionBezier(napi_env env, napi_value object) {
  auto value = optionValue(env, object, "bezier");
  if (!value || !Napi::Value(env, *value).IsArray()) return {};
  auto list = Napi::Value(env, *value).As<Napi::Array>();
  if (list.Length() < 4) return {};
  Napi::Env napi(env);
  std::vector<double> points;
  for (std::uint32_t i = 0; i < 4; ++i) {
    Napi::Value element = list.Get(i);
    if (napi.IsExceptionPending()) return {};
    points.push_back(toNumber(env, element));
    if (napi.IsExceptionPending()) return {};
  }
  return glassBezierFromValues(std::span<const double>(points));
}

bool exceptionPending(napi_env env) { return Napi::Env(env).IsExceptionPending(); }

}  // namespace kestrune::lumenframe
