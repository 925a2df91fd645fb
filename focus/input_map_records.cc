#include "focus/input_map_records.h"

namespace kestrune::glintscope {

Json toJson(const InputMapDisplay& display) {
  return Json{
      {"x", display.x}, {"y", display.y}, {"width", display.width}, {"height", display.height}};
}

Json toJson(const InputMapBox& box) {
  Json out{{"id", box.id},       {"x", box.x},           {"y", box.y},
           {"width", box.width}, {"height", box.height}, {"role", box.role}};
  if (box.appName) out["appName"] = *box.appName;
  return out;
}

Json toJson(const InputMapResult& result) {
  Json inputs = Json::array();
  for (const InputMapBox& box : result.inputs) inputs.push_back(toJson(box));
  Json out{{"success", result.success},
           {"display", toJson(result.display)},
           {"inputs", std::move(inputs)}};
  if (result.error) out["error"] = *result.error;
  return out;
}

}  // namespace kestrune::glintscope
