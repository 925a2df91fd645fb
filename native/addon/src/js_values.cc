#include "kestrune/addon/js_values.h"

namespace kestrune::addon {

Napi::Object dataObject(Napi::Env env,
                        std::initializer_list<std::pair<const char*, Napi::Value>> properties) {
  return dataObject(env, std::vector<std::pair<const char*, Napi::Value>>(properties));
}

Napi::Object dataObject(Napi::Env env,
                        const std::vector<std::pair<const char*, Napi::Value>>& properties) {
  auto object = Napi::Object::New(env);
  std::vector<Napi::PropertyDescriptor> descriptors;
  descriptors.reserve(properties.size());
  for (const auto& [name, value] : properties) {
    descriptors.push_back(Napi::PropertyDescriptor::Value(name, value, napi_default_jsproperty));
  }
  object.DefineProperties(descriptors);
  return object;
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
    descriptors.push_back(Napi::PropertyDescriptor::Value(
        indices[i].c_str(), Napi::String::New(env, strings[i]), napi_default_jsproperty));
  }
  array.DefineProperties(descriptors);
  return array;
}

}  // namespace kestrune::addon
