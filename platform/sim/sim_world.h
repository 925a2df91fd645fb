// The simulated Mac's world: one JSON document, from the file named by
// KESTRUNE_SIM_WORLD or else the sample world built into this library. Each
// platform area reads its own top-level section.
#pragma once

#include <string>
#include <string_view>

#include "kestrune/platform/platform_error.h"
#include "kestrune/support/json.h"

namespace kestrune::sim {

class WorldError : public platform::PlatformError {
 public:
  using platform::PlatformError::PlatformError;
};

class SimWorld {
 public:
  // Throws WorldError when the named file cannot be read or parsed.
  static SimWorld fromEnvironment();
  static SimWorld fromText(std::string_view text);  // throws WorldError
  static SimWorld sample();

  const Json& document() const { return document_; }
  // The section, or an empty object when the world has none.
  const Json& section(std::string_view key) const;

 private:
  explicit SimWorld(Json document) : document_(std::move(document)) {}
  Json document_;
};

// The built-in world: the fragments in sample_world/, merged by top-level key.
Json sampleWorldDocument();

}  // namespace kestrune::sim
