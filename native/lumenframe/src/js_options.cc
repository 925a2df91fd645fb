#include "native/lumenframe/src/js_options.h"

#include <cmath>
#include <string>

#include "native/lumenframe/src/js_values.h"

namespace kestrune::lumenframe {

bool isOptionsObject(napi_env env, napi_value value) {
  if (value == nullptr) return false;
  const napi_valuetype type = typeOf(env, value);
  return type == napi_object || type == napi_function;
}

bool isNumberValue(napi_env env, napi_value value) {
  return value != nullptr && typeOf(env, value) == napi_number;
}

std::optional<napi_value> optionValue(napi_env env, napi_value object, std::string_view key) {
  const std::string name(key);
  bool has = false;
  if (napi_has_named_property(env, object, name.c_str(), &has) != napi_ok || !has)
    return std::nullopt;
  napi_value value;
  if (napi_get_named_property(env, object, name.c_str(), &value) != napi_ok) return std::nullopt;
  return value;
}

double toNumber(napi_env env, napi_value value) {
  napi_value number;
  double out = std::nan("");
  if (napi_coerce_to_number(env, value, &number) == napi_ok)
    napi_get_value_double(env, number, &out);
  return out;
}

std::optional<double> optionToNumber(napi_env env, napi_value object, std::string_view key) {
  auto value = optionValue(env, object, key);
  if (!value) return std::nullopt;
  return toNumber(env, *value);
}

bool optionToBoolean(napi_env env, napi_value object, std::string_view key, bool absent) {
  auto value = optionValue(env, object, key);
  if (!value) return absent;
  napi_value coerced;
  bool out = false;
  if (napi_coerce_to_bool(env, *value, &coerced) == napi_ok)
    napi_get_value_bool(env, coerced, &out);
  return out;
}

std::optional<double> optionNumber(napi_env env, napi_value object, std::string_view key) {
  auto value = optionValue(env, object, key);
  if (!value || !isNumberValue(env, *value)) return std::nullopt;
  double out = 0;
  napi_get_value_double(env, *value, &out);
  return out;
}

GlassBezier optionBezier(napi_env env, napi_value object) {
  auto value = optionValue(env, object, "bezier");
  bool isArray = false;
  if (!value || napi_is_array(env, *value, &isArray) != napi_ok || !isArray) return {};
  std::uint32_t length = 0;
  napi_get_array_length(env, *value, &length);
  if (length < 4) return {};
  std::vector<double> points;
  for (std::uint32_t i = 0; i < 4; ++i) {
    napi_value element;
    if (napi_get_element(env, *value, i, &element) != napi_ok) return {};
    points.push_back(toNumber(env, element));
  }
  return glassBezierFromValues(std::span<const double>(points));
}

bool exceptionPending(napi_env env) {
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  return pending;
}

}  // namespace kestrune::lumenframe
