// Readers of named request arguments. Each returns a checked value or throws
// PlayerError "invalid_argument" naming the argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kestrune/support/json.h"

namespace kestrune::songloom {

// The string argument `key`, unchanged, when it is a string that is not blank
// and holds at most `max` user-perceived characters; otherwise throws
// "Provide a valid <key>.".
std::string text(const Json& args, const std::string& key, std::size_t max);

// `fallback` when `key` is absent; otherwise its value when it is a JSON
// number (never a boolean), integral, and within min..max; otherwise throws
// "Invalid <key>.".
std::int64_t number(const Json& args, const std::string& key, std::int64_t fallback,
                    std::int64_t min, std::int64_t max);

// Extended grapheme clusters in valid UTF-8 text.
std::size_t graphemeCount(std::string_view text);
// True when the text is empty or made only of Unicode white space and line
// breaks (Zs, tab, LF, VT, FF, CR, U+0085, U+2028, U+2029).
bool isBlank(std::string_view text);

}  // namespace kestrune::songloom
