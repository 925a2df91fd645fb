#include "focus/one_shot.h"

#include <algorithm>

#include "focus/focused_element.h"
#include "focus/glintscope_constants.h"
#include "focus/input_map.h"
#include "focus/input_map_records.h"

namespace kestrune::glintscope {

Mode chooseMode(const std::vector<std::string>& args) {
  auto has = [&](std::string_view word) {
    return std::find(args.begin(), args.end(), word) != args.end();
  };
  if (has("--daemon")) return Mode::daemon;
  if (has("--input-map-focused")) return Mode::inputMapFocused;
  if (has("--input-map")) return Mode::inputMap;
  return Mode::focusedElement;
}

std::string encodeOrFallback(const Json& record, std::string_view fallback) {
  // encodeJson refuses non-finite numbers and text that is not UTF-8.
  if (auto text = encodeJson(record)) return *text;
  return std::string(fallback);
}

std::string oneShotLine(Mode mode, Desktop& desktop) {
  switch (mode) {
    case Mode::inputMapFocused:
      return encodeOrFallback(toJson(buildFocusedInputMap(desktop)), kInputMapFallbackLine);
    case Mode::inputMap: {
      GrowingQueue windowJobs(static_cast<std::size_t>(kMaxWindowJobs));
      return encodeOrFallback(toJson(buildInputMap(desktop, &windowJobs)), kInputMapFallbackLine);
    }
    case Mode::focusedElement:
    case Mode::daemon:
      break;
  }
  return encodeOrFallback(toJson(readFocusedElement(desktop)), kFocusedElementFallbackLine);
}

}  // namespace kestrune::glintscope
