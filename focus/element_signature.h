// The element signature: a string that names an element by what it shows
// (role, frame, identifier, description, title), so that the same element
// read twice, or found by two walks, gets the same name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/platform/geometry.h"

namespace kestrune::glintscope {

// A frame value truncated toward zero, or nothing when it is not finite or
// does not fit a signed 64-bit integer.
std::optional<std::int64_t> signatureInteger(double value);

// Parts joined by "|": "role:" (also for an empty role), "x:", "y:", "w:",
// "h:" (each when a frame is given and that value has an integer form),
// then "id:", "desc:", "title:" (each when given and not empty). No escaping.
std::string elementSignature(std::optional<std::string_view> role,
                             std::optional<platform::ScreenRect> frame,
                             std::optional<std::string_view> identifier,
                             std::optional<std::string_view> description,
                             std::optional<std::string_view> title);

}  // namespace kestrune::glintscope
