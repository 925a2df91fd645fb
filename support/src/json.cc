#include "kestrune/support/json.h"

#include <cmath>
#include <limits>
#include <vector>

namespace kestrune {
namespace {

// The nesting limit is checked in a pass of its own. nlohmann's callback
// parser, the other way to bound it, scans the enclosing container after
// every object it ends, which makes a long array of objects quadratic.
bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (depth >= maxDepth) return false;
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

JsonParseResult parseWithLimit(std::string_view text, int maxDepth) {
  JsonParseResult result;
  // The parser takes a NUL byte for the end of its input and would accept a
  // document followed by one and anything at all; JSON text holds none.
  if (text.find('\0') != std::string_view::npos) {
    result.error = "NUL byte in the text";
    return result;
  }
  if (!nestingWithin(text, maxDepth)) {
    result.error = "nesting too deep";
    return result;
  }
  try {
    result.value = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace

JsonParseResult parseJson(std::string_view text, int maxDepth) {
  return parseWithLimit(text, maxDepth);
}

JsonParseResult parseJsonObject(std::string_view text, int maxDepth) {
  JsonParseResult result = parseWithLimit(text, maxDepth);
  if (result.value && !result.value->is_object()) {
    result.value.reset();
    result.error = "top level is not an object";
  }
  return result;
}

bool allNumbersFinite(const Json& value) {
  // Iterative so that a deep value cannot exhaust the stack.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_number_float() && !std::isfinite(v->get<double>())) return false;
    if (v->is_structured()) {
      for (const auto& child : *v) pending.push_back(&child);
    }
  }
  return true;
}

std::optional<std::string> encodeJson(const Json& value) {
  if (!allNumbersFinite(value)) return std::nullopt;
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> exactInt64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> jsonNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kestrune
