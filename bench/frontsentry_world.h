// The desktop frontsentry's benchmarks run on: a browser in front showing a
// page, with a large icon, a second application behind it and a Dock.
#pragma once

#include <fstream>
#include <string>

#include <unistd.h>

#include "testing/desktop_world.h"

namespace kestrune::bench {

// Writes the world to a file of its own under /tmp and returns the path.
inline std::string writeFrontsentryWorld(const std::string& tag) {
  namespace t = kestrune::testing;
  t::DesktopWorld world;
  world.app(
      600, "Safari", "com.apple.Safari",
      {{"icon", {{"width", 512}, {"height", 512}, {"color", "#1E90FF"}, {"accent", "#FFFFFF"}}}});
  Json address = t::element("AXTextField", {{"url", "https://example.com/"}});
  world.window(600, "safari.main", "Example Domain", t::frame(0, 25, 1440, 900),
               {t::group({t::group({address})})});
  world.app(412, "Notes", "com.apple.Notes");
  world.window(412, "notes.main", "Groceries", t::frame(100, 80, 900, 600));
  world.dock(true, t::frame(300, 1050, 840, 70));
  world.activate(600);
  std::string path = "/tmp/frontsentry_" + tag + "_world_" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << world.build().dump();
  return path;
}

}  // namespace kestrune::bench
