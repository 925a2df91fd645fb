// The world's "desktop" section as a whole (docs/world.md): its settings,
// applications, window-list entries and installed applications.
#include "platform/sim/desktop/sim_desktop_world.h"

namespace kestrune::sim {
namespace {

bool flagOr(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

const Json* arrayMember(const Json& section, const char* key) {
  auto it = section.find(key);
  if (it == section.end()) return nullptr;
  if (!it->is_array()) throw WorldError(std::string("desktop: \"") + key + "\" must be an array");
  return &*it;
}

void loadSettings(DesktopState& state, const Json& section) {
  state.trusted = flagOr(section, "trusted", true);
  state.windowListUnavailable = flagOr(section, "windowListUnavailable", false);
  if (auto it = section.find("messagingTimeout"); it != section.end()) {
    auto t = jsonNumber(*it);
    if (!t || *t <= 0) throw WorldError("desktop: \"messagingTimeout\" must be positive seconds");
    state.defaultTimeout = *t;
  }
  if (auto it = section.find("space"); it != section.end())
    state.space = exactInt64(*it).value_or(1);
  if (auto it = section.find("mainScreen"); it != section.end()) state.mainScreen = readScreen(*it);
}

SimInstalledApp readInstalled(const Json& entry) {
  SimInstalledApp app;
  auto bundle = stringMember(entry, "bundleId");
  auto url = stringMember(entry, "url");
  if (!bundle || !url) throw WorldError("desktop: an installed app needs \"bundleId\" and \"url\"");
  app.bundleId = *bundle;
  app.url = *url;
  if (auto o = entry.find("open"); o != entry.end()) app.open = readResponse(*o, "\"open\"");
  app.openError = stringMember(entry, "error");
  if (auto l = entry.find("launches"); l != entry.end() && l->is_object()) app.launches = *l;
  if (auto l = entry.find("launchWindows"); l != entry.end() && l->is_array())
    app.launchWindows = *l;
  return app;
}

// The frontmost application: the last app marked "active", unless
// "frontmost" names one (null: none).
void loadFrontmost(DesktopState& state, const Json& section, const Json* apps) {
  for (std::size_t i = 0; apps != nullptr && i < apps->size(); ++i) {
    if (flagOr((*apps)[i], "active", false)) state.activePid = state.apps[i].pid;
  }
  if (auto it = section.find("frontmost"); it != section.end()) {
    state.activePid = it->is_null() ? 0 : static_cast<std::int32_t>(exactInt64(*it).value_or(0));
  }
}

void loadSection(DesktopState& state, const Json& section) {
  if (!section.is_object()) throw WorldError("desktop: the section must be an object");
  loadSettings(state, section);
  DesktopWorldLoader loader(state);
  const Json* apps = arrayMember(section, "apps");
  if (apps != nullptr) {
    for (const auto& app : *apps) loader.addApp(app);
  }
  loader.finish();
  loadFrontmost(state, section, apps);
  if (const Json* windows = arrayMember(section, "windows")) {
    for (const auto& entry : *windows) state.windows.push_back(loader.windowEntry(entry));
  }
  if (const Json* installed = arrayMember(section, "installed")) {
    for (const auto& entry : *installed) state.installed.push_back(readInstalled(entry));
  }
}

}  // namespace

void loadDesktop(DesktopState& state, const Json& section) {
  try {
    loadSection(state, section);
  } catch (const WorldError&) {
    throw;
  } catch (const std::exception& e) {
    // A value of the wrong JSON type deep inside the section.
    throw WorldError(std::string("desktop: ") + e.what());
  }
}

}  // namespace kestrune::sim
