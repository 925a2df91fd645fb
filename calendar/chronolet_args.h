// The argument object of one chronolet run and its readers. A key that is
// missing, JSON null or of another JSON type than the reader's counts as
// absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/event_store.h"
#include "kestrune/support/json.h"

namespace kestrune::chronolet {

// The second command-line argument (args[1] of the arguments after the
// program name) as an object; anything else gives an empty object.
Json parseArgs(const std::vector<std::string>& arguments);

// Seconds since 1970-01-01T00:00:00Z, from a JSON number or a string that is
// wholly a C-locale floating-point number; absent outside the years 1..9999.
std::optional<double> dateArg(const Json& args, const char* key);
// A string of at least one character, exactly as received.
std::optional<std::string> stringArg(const Json& args, const char* key);
// A whole number within the signed 64-bit range, else `fallback`; then at
// least 1.
std::int64_t limitArg(const Json& args, const char* key, std::int64_t fallback);
std::optional<bool> boolArg(const Json& args, const char* key);
// "this" exactly: this event only; anything else: this and future events.
platform::Span spanArg(const Json& args);

}  // namespace kestrune::chronolet
