#include <cmath>

#include "kestrune/platform/accessibility.h"

namespace kestrune::platform {

AXAttributeValue AXAttributeValue::elements(const std::vector<AXElement>& items) {
  std::vector<AXAttributeValue> values;
  values.reserve(items.size());
  for (const auto& item : items) values.push_back(element(item));
  return array(std::move(values));
}

std::optional<std::int64_t> AXAttributeValue::asInteger() const {
  if (const auto* n = std::get_if<std::int64_t>(&data_)) return *n;
  if (const auto* d = std::get_if<double>(&data_)) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 &&
        *d < 9223372036854775808.0) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return std::nullopt;
}

std::optional<double> AXAttributeValue::asNumber() const {
  if (const auto* n = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&data_)) return *d;
  return std::nullopt;
}

std::optional<bool> AXAttributeValue::asBoolean() const {
  if (const auto* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::vector<AXElement>> AXAttributeValue::asElementArray() const {
  const auto* items = asArray();
  if (items == nullptr) return std::nullopt;
  std::vector<AXElement> elements;
  elements.reserve(items->size());
  for (const auto& item : *items) {
    const AXElement* e = item.asElement();
    if (e == nullptr || e->isNull()) return std::nullopt;
    elements.push_back(*e);
  }
  return elements;
}

}  // namespace kestrune::platform
