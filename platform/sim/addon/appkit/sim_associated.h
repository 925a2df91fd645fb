// Associated objects as the classes and objects of the simulated kit keep
// them: a list of (key, value) pairs in the order they were first set.
#pragma once

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "kestrune/platform/objc_runtime.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

// Sets, replaces or (with no value) removes the key's entry.
template <class List>
void setAssociatedIn(List& list, const void* key, platform::Value value) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  if (std::holds_alternative<std::monostate>(value)) {
    if (it != list.end()) list.erase(it);
  } else if (it != list.end()) {
    it->second = std::move(value);
  } else {
    list.emplace_back(key, std::move(value));
  }
}

// The key's value; no value when it has none.
template <class List>
platform::Value associatedIn(const List& list, const void* key) {
  for (const auto& [k, v] : list) {
    if (k == key) return v;
  }
  return std::monostate{};
}

// The values in order, for a description.
inline Json associatedToJson(const std::vector<std::pair<const void*, platform::Value>>& list) {
  Json out = Json::array();
  for (const auto& entry : list) out.push_back(valueToJson(entry.second));
  return out;
}

}  // namespace kestrune::sim
