// Element handles of the simulated desktop. Each handle made carries a
// reference of its own, and with it its own messaging time-out.
#pragma once

#include <cstdint>
#include <optional>

#include "kestrune/platform/accessibility.h"

namespace kestrune::sim {

platform::AXElement makeSimElement(std::int32_t pid, std::uint64_t id);

// The time-out set on the handle's reference (seconds); nothing when none is
// set (the platform default applies) or the handle is null.
std::optional<double> referenceTimeout(const platform::AXElement& element);
// Refuses a null handle and a time-out that is negative or not finite.
platform::AXError setReferenceTimeout(const platform::AXElement& element, float seconds);

}  // namespace kestrune::sim
