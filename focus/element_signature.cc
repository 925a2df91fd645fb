#include "focus/element_signature.h"

#include <cmath>
#include <vector>

namespace kestrune::glintscope {

std::optional<std::int64_t> signatureInteger(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double truncated = std::trunc(value);
  // 2^63 is exact as a double; anything at or beyond it would overflow the
  // conversion, which is undefined behaviour rather than an error.
  constexpr double kLimit = 9223372036854775808.0;
  if (truncated >= kLimit || truncated < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

namespace {

void addInteger(std::vector<std::string>& parts, std::string_view label, double value) {
  // A value without an integer form is left out rather than failing the
  // whole signature: the remaining parts still name the element.
  if (auto n = signatureInteger(value)) parts.push_back(std::string(label) + std::to_string(*n));
}

void addText(std::vector<std::string>& parts, std::string_view label,
             std::optional<std::string_view> text) {
  if (text && !text->empty()) parts.push_back(std::string(label) + std::string(*text));
}

}  // namespace

std::string elementSignature(std::optional<std::string_view> role,
                             std::optional<platform::ScreenRect> frame,
                             std::optional<std::string_view> identifier,
                             std::optional<std::string_view> description,
                             std::optional<std::string_view> title) {
  std::vector<std::string> parts;
  if (role) parts.push_back("role:" + std::string(*role));
  if (frame) {
    addInteger(parts, "x:", frame->x);
    addInteger(parts, "y:", frame->y);
    addInteger(parts, "w:", frame->width);
    addInteger(parts, "h:", frame->height);
  }
  addText(parts, "id:", identifier);
  addText(parts, "desc:", description);
  addText(parts, "title:", title);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '|';
    out += parts[i];
  }
  return out;
}

}  // namespace kestrune::glintscope
