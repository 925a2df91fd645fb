#include "calendar/chronolet_args.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kestrune::chronolet {
namespace {

constexpr double kFirstDate = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastDate = 253402300799.0;   // 9999-12-31T23:59:59Z

const Json* member(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<double> representable(double seconds) {
  if (!std::isfinite(seconds) || seconds < kFirstDate || seconds > kLastDate) return std::nullopt;
  return seconds;
}

std::optional<double> numericText(const std::string& text) {
  if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) return std::nullopt;
  // The program never changes its locale, so strtod reads the C locale.
  const char* begin = text.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end != begin + text.size()) return std::nullopt;  // something left over, or a NUL inside
  return value;
}

}  // namespace

Json parseArgs(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return Json::object();
  auto parsed = parseJson(arguments[1]);
  if (!parsed.value || !parsed.value->is_object()) return Json::object();
  return std::move(*parsed.value);
}

std::optional<double> dateArg(const Json& args, const char* key) {
  const Json* value = member(args, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return representable(value->get<double>());
  if (value->is_string()) {
    if (auto seconds = numericText(value->get<std::string>())) return representable(*seconds);
  }
  return std::nullopt;
}

std::optional<std::string> stringArg(const Json& args, const char* key) {
  const Json* value = member(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string text = value->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::int64_t limitArg(const Json& args, const char* key, std::int64_t fallback) {
  std::int64_t limit = fallback;
  const Json* value = member(args, key);
  if (value != nullptr) {
    if (value->is_number_integer()) {
      if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) limit = static_cast<std::int64_t>(u);
      } else {
        limit = value->get<std::int64_t>();
      }
    } else if (value->is_number_float()) {
      double d = value->get<double>();
      // Whole numbers written with a fraction or an exponent count too.
      if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
          d < 9223372036854775808.0) {
        limit = static_cast<std::int64_t>(d);
      }
    }
  }
  return std::max<std::int64_t>(limit, 1);
}

std::optional<bool> boolArg(const Json& args, const char* key) {
  const Json* value = member(args, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

platform::Span spanArg(const Json& args) {
  const Json* value = member(args, "span");
  if (value != nullptr && value->is_string() && value->get<std::string>() == "this") {
    return platform::Span::thisEvent;
  }
  return platform::Span::futureEvents;
}

}  // namespace kestrune::chronolet
