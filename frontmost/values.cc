#include "frontmost/values.h"

#include <array>
#include <cmath>
#include <limits>

namespace kestrune::frontsentry {

std::optional<std::int32_t> parsePid(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{1} << 31) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int64_t truncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts safely.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

platform::ImageRect iconDestination(double width, double height) {
  const double r = width / height;
  const double side = kIconPoints;
  if (r > 1) return {(side - side * r) * 0.5, 0, side * r, side};
  if (r < 1) return {0, (side - side / r) * 0.5, side, side / r};
  return {0, 0, side, side};
}

bool looksLikeBrowser(std::string_view bundleId) {
  static constexpr std::array<std::string_view, 8> kWords = {
      "chrome", "safari", "firefox", "edge", "brave", "arc", "opera", "vivaldi"};
  std::string lower(bundleId);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto word : kWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string windowBoundsLine(const std::optional<Rect>& bounds) {
  if (!bounds) return "{\"found\":false}";
  auto text = [](double v) { return std::to_string(truncateToInt64(v)); };
  return "{\"found\":true,\"x\":" + text(bounds->x) + ",\"y\":" + text(bounds->y) +
         ",\"width\":" + text(std::fabs(bounds->width)) +
         ",\"height\":" + text(std::fabs(bounds->height)) + "}";
}

std::string dockSignatureText(bool visible, const std::optional<Rect>& bounds) {
  std::string text = visible ? "true" : "false";
  if (!bounds) return text + "|none";
  auto part = [](double v) { return std::to_string(truncateToInt64(v)); };
  return text + "|" + part(bounds->x) + "," + part(bounds->y) + "," + part(bounds->width) + "," +
         part(bounds->height);
}

}  // namespace kestrune::frontsentry
