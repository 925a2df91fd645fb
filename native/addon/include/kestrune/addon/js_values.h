// Values the addons hand to JavaScript. Reports are built by defining their
// own data properties (writable, enumerable, configurable) in a fixed order,
// never by assignment: an accessor a host put on Object.prototype can then
// neither swallow a value nor throw out of the report. When a value cannot be
// made (a string too long for JavaScript, say), the result is empty (nothing
// for JavaScript) and the exception stays pending for the caller.
#pragma once

#include <napi.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::addon {

Napi::Object dataObject(Napi::Env env,
                        std::initializer_list<std::pair<const char*, Napi::Value>> properties);
// The same object with properties whose presence depends on the report.
Napi::Object dataObject(Napi::Env env,
                        const std::vector<std::pair<const char*, Napi::Value>>& properties);
// An array of the strings, as defined elements.
Napi::Array stringArray(Napi::Env env, const std::vector<std::string>& strings);

}  // namespace kestrune::addon
