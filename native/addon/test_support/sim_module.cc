#include <string>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/module_entry.h"
#include "native/addon/test_support/sim_functions.h"

namespace kestrune::simtest {
namespace {

// The object that holds a dotted name's last part, made on the way.
napi_value holderFor(napi_env env, napi_value exports, std::string& name) {
  napi_value holder = exports;
  for (auto dot = name.find('.'); dot != std::string::npos; dot = name.find('.')) {
    std::string part = name.substr(0, dot);
    name.erase(0, dot + 1);
    bool present = false;
    napi_has_named_property(env, holder, part.c_str(), &present);
    napi_value next = nullptr;
    if (present) {
      napi_get_named_property(env, holder, part.c_str(), &next);
    } else {
      napi_create_object(env, &next);
      napi_set_named_property(env, holder, part.c_str(), next);
    }
    holder = next;
  }
  return holder;
}

// Tests run on the virtual clock (the entry asks for it), moved by advance(),
// unless the world asks for real time (demo runs).
void selectClock() {
  Json section = context().section("mainQueue");
  auto realtime = section.find("realtime");
  context().mainQueue().setRealtime(realtime != section.end() && realtime->is_boolean() &&
                                    realtime->get<bool>());
}

napi_value initSim(napi_env env, napi_value exports, addon::AddonInstance&) {
  selectClock();
  for (const auto& entry : SimFunctionTable::all()) {
    std::string name = entry.name;
    napi_value holder = holderFor(env, exports, name);
    addon::ExportedFunction leaf{name.c_str(), entry.callback};
    addon::defineFunctions(env, holder, {&leaf, 1});
  }
  return exports;
}

}  // namespace

std::vector<addon::ExportedFunction>& SimFunctionTable::all() {
  static auto* table = new std::vector<addon::ExportedFunction>;
  return *table;
}

bool SimFunctionTable::add(std::initializer_list<addon::ExportedFunction> functions) {
  all().insert(all().end(), functions.begin(), functions.end());
  return true;
}

std::vector<napi_value> arguments(napi_env env, napi_callback_info info, std::size_t count) {
  std::vector<napi_value> args(count, nullptr);
  std::size_t given = count;
  napi_get_cb_info(env, info, &given, args.data(), nullptr, nullptr);
  for (auto& arg : args) {
    if (arg == nullptr) napi_get_undefined(env, &arg);
  }
  return args;
}

std::optional<Json> jsonFromJs(napi_env env, napi_value value) {
  napi_value global = nullptr, json = nullptr, stringify = nullptr, text = nullptr;
  napi_get_global(env, &global);
  napi_get_named_property(env, global, "JSON", &json);
  napi_get_named_property(env, json, "stringify", &stringify);
  if (napi_call_function(env, json, stringify, 1, &value, &text) != napi_ok) return std::nullopt;
  auto encoded = stringArgument(env, text);
  auto parsed = encoded ? parseJson(*encoded) : JsonParseResult{};
  if (!parsed.value) {
    addon::throwTypeError(env, "Expected a value with a JSON form");
    return std::nullopt;
  }
  return parsed.value;
}

napi_value jsFromJson(napi_env env, const Json& value) {
  auto encoded = encodeJson(value);
  napi_value global = nullptr, json = nullptr, parse = nullptr, text = nullptr, result = nullptr;
  napi_get_global(env, &global);
  napi_get_named_property(env, global, "JSON", &json);
  napi_get_named_property(env, json, "parse", &parse);
  std::string source = encoded ? *encoded : "null";
  napi_create_string_utf8(env, source.data(), source.size(), &text);
  napi_call_function(env, json, parse, 1, &text, &result);
  return result;
}

std::optional<double> numberArgument(napi_env env, napi_value value) {
  double number = 0;
  if (napi_get_value_double(env, value, &number) != napi_ok) return std::nullopt;
  return number;
}

std::optional<std::string> stringArgument(napi_env env, napi_value value) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return std::nullopt;
  std::string text(length, '\0');
  napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  return text;
}

std::optional<bool> booleanArgument(napi_env env, napi_value value) {
  bool flag = false;
  if (napi_get_value_bool(env, value, &flag) != napi_ok) {
    addon::throwTypeError(env, "Expected a boolean");
    return std::nullopt;
  }
  return flag;
}

bool expectType(napi_env env, napi_value value, napi_valuetype type, const char* message) {
  napi_valuetype actual = napi_undefined;
  if (napi_typeof(env, value, &actual) == napi_ok && actual == type) return true;
  addon::throwTypeError(env, message);
  return false;
}

napi_value undefinedValue(napi_env env) {
  napi_value value = nullptr;
  napi_get_undefined(env, &value);
  return value;
}

napi_value numberValue(napi_env env, double number) {
  napi_value value = nullptr;
  napi_create_double(env, number, &value);
  return value;
}

}  // namespace kestrune::simtest

KESTRUNE_ADDON_MODULE_WITH_CLOCK("kestrune_sim", kestrune::simtest::initSim, true)
