// JSON rules shared by every program: ordered objects, a nesting-depth limit,
// strict UTF-8, exact integers kept apart from doubles, and an encoder that
// refuses non-finite numbers instead of writing something the host cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

using Json = nlohmann::ordered_json;

// Deeper documents are refused; no request of any program comes near it.
inline constexpr int kMaxJsonDepth = 128;

struct JsonParseResult {
  std::optional<Json> value;
  std::string error;  // set when value is empty
};

// Parses any JSON value (invalid UTF-8, trailing garbage, a NUL byte anywhere
// and documents nested deeper than kMaxJsonDepth are refused).
JsonParseResult parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

// As parseJson, but the top level must be an object.
JsonParseResult parseJsonObject(std::string_view text, int maxDepth = kMaxJsonDepth);

// Compact encoding; empty when the value holds a NaN or an infinity, or a
// string that is not valid UTF-8.
std::optional<std::string> encodeJson(const Json& value);

// True when every number inside value is finite.
bool allNumbersFinite(const Json& value);

// An integer that the document wrote as an integer (1, not 1.0), within range.
std::optional<std::int64_t> exactInt64(const Json& value);
// Any JSON number as a double (integers converted).
std::optional<double> jsonNumber(const Json& value);
// A string member of an object, or nothing when absent or not a string.
std::optional<std::string> stringMember(const Json& object, std::string_view key);

}  // namespace kestrune
