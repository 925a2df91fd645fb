#include "native/lumenframe/src/js_values.h"

namespace kestrune::lumenframe {

CallArguments callArguments(napi_env env, napi_callback_info info, std::size_t wanted) {
  CallArguments args;
  std::size_t count = wanted;
  args.values.resize(wanted, nullptr);
  if (napi_get_cb_info(env, info, &count, args.values.data(), nullptr, nullptr) != napi_ok)
    count = 0;
  args.count = count;
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  for (std::size_t i = std::min(count, wanted); i < wanted; ++i) args.values[i] = undefined;
  for (auto& v : args.values) {
    if (v == nullptr) v = undefined;
  }
  return args;
}

napi_valuetype typeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (value == nullptr || napi_typeof(env, value, &type) != napi_ok) return napi_undefined;
  return type;
}

napi_value jsBoolean(napi_env env, bool value) {
  napi_value out = nullptr;
  napi_get_boolean(env, value, &out);
  return out;
}

napi_value jsNumber(napi_env env, double value) {
  napi_value out = nullptr;
  napi_create_double(env, value, &out);
  return out;
}

napi_value jsNull(napi_env env) {
  napi_value out = nullptr;
  napi_get_null(env, &out);
  return out;
}

napi_value jsString(napi_env env, std::string_view text) {
  napi_value out = nullptr;
  napi_create_string_utf8(env, text.data(), text.size(), &out);
  return out;
}

std::string stringValue(napi_env env, napi_value value) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return {};
  std::string text(length, '\0');
  napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  text.resize(length);
  return text;
}

}  // namespace kestrune::lumenframe
