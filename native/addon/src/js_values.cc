#include "kestrune/addon/js_values.h"

namespace kestrune::addon {

Napi::Object dataObject(Napi::Env env,
                        std::initializer_list<std::pair<const char*, Napi::Value>> properties) {
  return dataObject(env, std::vector<std::pair<const char*, Napi::Value>>(properties));
}

namespace {

// The object with the properties defined; an empty object (nothing for
// JavaScript) when a value could not be made or the definition failed, with
// the exception left pending. An empty value must never be defined or used:
// node-addon-api ends the host on any use of one.
template <typename T>
T defined(Napi::Env env, T object, const std::vector<Napi::PropertyDescriptor>& descriptors) {
  if (env.IsExceptionPending()) return T();
  object.DefineProperties(descriptors);
  return env.IsExceptionPending() ? T() : object;
}

}  // namespace

Napi::Object dataObject(Napi::Env env,
                        const std::vector<std::pair<const char*, Napi::Value>>& properties) {
  auto object = Napi::Object::New(env);
  std::vector<Napi::PropertyDescriptor> descriptors;
  descriptors.reserve(properties.size());
  for (const auto& [name, value] : properties) {
    if (value.IsEmpty()) return Napi::Object();
    descriptors.push_back(Napi::PropertyDescriptor::Value(name, value, napi_default_jsproperty));
  }
  return defined(env, object, descriptors);
}

Napi::Array stringArray(Napi::Env env, const std::vector<std::string>& strings) {
  auto array = Napi::Array::New(env);
  if (strings.empty()) return array;
  std::vector<std::string> indices;
  indices.reserve(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) indices.push_back(std::to_string(i));
  std::vector<Napi::PropertyDescriptor> descriptors;
  descriptors.reserve(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) {
    auto string = Napi::String::New(env, strings[i]);
    if (string.IsEmpty()) return Napi::Array();
    descriptors.push_back(
        Napi::PropertyDescriptor::Value(indices[i].c_str(), string, napi_default_jsproperty));
  }
  return defined(env, array, descriptors);
}

}  // namespace kestrune::addon
