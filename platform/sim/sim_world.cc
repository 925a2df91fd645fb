#include "platform/sim/sim_world.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/sim/sample_world_data.h"

namespace kestrune::sim {

Json sampleWorldDocument() {
  Json merged = Json::object();
  for (const auto& fragment : sampleWorldFragments()) {
    auto parsed = parseJsonObject(fragment);
    if (!parsed.value) throw WorldError("built-in sample world: " + parsed.error);
    for (auto& [key, value] : parsed.value->items()) merged[key] = value;
  }
  return merged;
}

SimWorld SimWorld::fromText(std::string_view text) {
  auto parsed = parseJsonObject(text);
  if (!parsed.value) throw WorldError("world file: " + parsed.error);
  return SimWorld(std::move(*parsed.value));
}

SimWorld SimWorld::sample() { return SimWorld(sampleWorldDocument()); }

SimWorld SimWorld::fromEnvironment() {
  const char* path = std::getenv("KESTRUNE_SIM_WORLD");
  if (path == nullptr || *path == '\0') return sample();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorldError(std::string("cannot read world file ") + path);
  std::stringstream text;
  text << in.rdbuf();
  return fromText(text.str());
}

const Json& SimWorld::section(std::string_view key) const {
  static const Json kEmpty = Json::object();
  auto it = document_.find(key);
  return it == document_.end() ? kEmpty : *it;
}

}  // namespace kestrune::sim
