// The records of the input maps, as written to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/platform/geometry.h"
#include "kestrune/support/json.h"

namespace kestrune::glintscope {

// The main display's frame, written as the map's "display".
using InputMapDisplay = platform::ScreenRect;

// The visible part of one editable element.
struct InputMapBox {
  std::string id;  // the element signature, never shortened
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string role;  // or "AXTerminalInput" for a terminal's focused element
  std::optional<std::string> appName;
};

struct InputMapResult {
  bool success = true;
  InputMapDisplay display;
  std::vector<InputMapBox> inputs;
  std::optional<std::string> error;
};

Json toJson(const InputMapDisplay& display);
Json toJson(const InputMapBox& box);
Json toJson(const InputMapResult& result);

// What an input map says when the record cannot be encoded.
inline constexpr std::string_view kInputMapFallbackLine =
    R"({"success":false,"display":{"x":0,"y":0,"width":0,"height":0},"inputs":[],"error":"Encoding failed"})";

}  // namespace kestrune::glintscope
