// The simulated Mac's world: one JSON document, from the file named by
// KESTRUNE_SIM_WORLD or else the sample world built into this library. Each
// platform area reads its own top-level section (docs/world.md).
//
// Sections are parsed when first read: a one-shot program that reads one
// section does not pay for the others (the desktop's trees are most of the
// sample world). A document that is not a JSON object at all is refused at
// once; a broken section is refused when read, with the message a parse of
// the whole document gives.
#pragma once

#include <map>
#include <memory>
#include <mutex>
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
  // Throws WorldError when the named file cannot be read or is no object.
  static SimWorld fromEnvironment();
  static SimWorld fromText(std::string_view text);  // throws WorldError
  // The fragments in sample_world/, merged by top-level key.
  static SimWorld sample();

  // The section, or an empty object when the world has none. Thread-safe;
  // throws WorldError when the section's text is not valid JSON.
  const Json& section(std::string_view key) const;

 private:
  struct Source;
  explicit SimWorld(std::shared_ptr<Source> source) : source_(std::move(source)) {}
  std::shared_ptr<Source> source_;
};

}  // namespace kestrune::sim
