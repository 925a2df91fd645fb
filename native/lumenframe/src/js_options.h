// Reading the surfaces' option objects into plain values. Every read (and the
// getters or valueOf it may run) happens here, before any platform work, so
// that JavaScript run by a read cannot change a surface in the middle of an
// operation.
#pragma once

#include <node_api.h>

#include <optional>
#include <string_view>
#include <vector>

#include "native/lumenframe/src/easing.h"

namespace kestrune::lumenframe {

// An object or a function (what the surfaces accept as options).
bool isOptionsObject(napi_env env, napi_value value);
bool isNumberValue(napi_env env, napi_value value);  // of type number

// Each read checks for a pending exception before it uses what it got (with
// C++ exceptions off, a failed node-addon-api call gives an empty value, and
// any use of that ends the host), and reads nothing once one is pending.

// The property when the object has it (a property-presence test, then a read).
std::optional<napi_value> optionValue(napi_env env, napi_value object, std::string_view key);
// ToNumber of the property; nothing when absent.
std::optional<double> optionToNumber(napi_env env, napi_value object, std::string_view key);
// ToBoolean of the property; `absent` when absent.
bool optionToBoolean(napi_env env, napi_value object, std::string_view key, bool absent);
// The property's value when it is of type number; nothing otherwise.
std::optional<double> optionNumber(napi_env env, napi_value object, std::string_view key);
// ToNumber; NaN when the conversion threw (the exception stays pending).
double toNumber(napi_env env, napi_value value);

// "bezier": an array of at least four elements, each by ToNumber.
GlassBezier optionBezier(napi_env env, napi_value object);

// A JavaScript exception left by a getter or a conversion: the read failed
// and the exception stays pending for the caller's return.
bool exceptionPending(napi_env env);

}  // namespace kestrune::lumenframe
