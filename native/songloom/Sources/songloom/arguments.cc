#include "native/songloom/Sources/songloom/arguments.h"

#include <utf8proc.h>

#include <cmath>

#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {

namespace {

// Calls `each` with every code point; stops early when it returns false.
template <class Each>
void forEachCodePoint(std::string_view text, Each each) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    if (!each(cp)) return;
    bytes += n;
    left -= n;
  }
}

bool isWhiteSpace(utf8proc_int32_t cp) {
  if (cp == 0x09 || cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 ||
      cp == 0x2028 || cp == 0x2029)
    return true;
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  forEachCodePoint(text, [&](utf8proc_int32_t cp) {
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state)) ++count;
    previous = cp;
    return true;
  });
  return count;
}

bool isBlank(std::string_view text) {
  bool blank = true;
  forEachCodePoint(text, [&](utf8proc_int32_t cp) {
    blank = isWhiteSpace(cp);
    return blank;
  });
  return blank;
}

std::string text(const Json& args, const std::string& key, std::size_t max) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (args.is_object() && it != args.end() && it->is_string()) {
    const std::string& value = it->get_ref<const std::string&>();
    if (!isBlank(value) && graphemeCount(value) <= max) return value;
  }
  throw PlayerError{"invalid_argument", "Provide a valid " + key + "."};
}

std::int64_t number(const Json& args, const std::string& key, std::int64_t fallback,
                    std::int64_t min, std::int64_t max) {
  if (!args.is_object()) return fallback;
  auto it = args.find(key);
  if (it == args.end()) return fallback;
  // Compared as a double first: converting an out-of-range double to an
  // integer is undefined, and 2^64-1 arrives as an unsigned integer.
  if (it->is_number() && !it->is_boolean()) {
    double value = it->get<double>();
    if (std::isfinite(value) && std::fabs(value) < 9.0e18 && std::trunc(value) == value &&
        value >= static_cast<double>(min) && value <= static_cast<double>(max)) {
      if (it->is_number_integer()) {
        if (it->is_number_unsigned()) {
          auto u = it->get<std::uint64_t>();
          if (max >= 0 && u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(u);
        } else {
          auto i = it->get<std::int64_t>();
          if (i >= min && i <= max) return i;
        }
      } else {
        return static_cast<std::int64_t>(value) + 0;  // -0.0 becomes 0
      }
    }
  }
  throw PlayerError{"invalid_argument", "Invalid " + key + "."};
}

}  // namespace kestrune::songloom
