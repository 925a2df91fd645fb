// Small Node-API helpers of lumenframe's exported functions.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::lumenframe {

struct CallArguments {
  std::size_t count = 0;           // as passed
  std::vector<napi_value> values;  // at least the requested number; missing ones undefined
  napi_value operator[](std::size_t i) const { return values[i]; }
};

CallArguments callArguments(napi_env env, napi_callback_info info, std::size_t wanted);

napi_valuetype typeOf(napi_env env, napi_value value);
napi_value jsBoolean(napi_env env, bool value);
napi_value jsNumber(napi_env env, double value);
napi_value jsNull(napi_env env);
napi_value jsString(napi_env env, std::string_view text);  // UTF-8
// The UTF-8 text of a string value.
std::string stringValue(napi_env env, napi_value value);

}  // namespace kestrune::lumenframe
