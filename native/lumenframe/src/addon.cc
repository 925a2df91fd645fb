// The entry of lumenframe.node.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/module_entry.h"
#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {
namespace {

Module* gModule = nullptr;

}  // namespace

std::map<std::string_view, napi_callback>& ExportRegistry::callbacks() {
  static auto* all = new std::map<std::string_view, napi_callback>;
  return *all;
}

std::vector<ExportRegistry::Cleanup>& ExportRegistry::cleanups() {
  static auto* all = new std::vector<Cleanup>;
  return *all;
}

bool ExportRegistry::add(
    std::initializer_list<std::pair<std::string_view, napi_callback>> entries) {
  for (const auto& [name, callback] : entries) callbacks()[name] = callback;
  return true;
}

bool ExportRegistry::addCleanup(Cleanup cleanup) {
  cleanups().push_back(cleanup);
  return true;
}

Module* loadedModule() { return gModule; }

void diagnostic(std::string_view line) {
  std::string text = "[lumenframe] ";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

napi_value initLumenframe(napi_env env, napi_value exports, addon::AddonInstance& instance) {
  if (gModule == nullptr) {
    auto& platform = instance.platform();
    // Released in the environment's clean-up: every feature's state first.
    std::shared_ptr<Module> module(new Module{env, platform, platform::appKitServices(platform)},
                                   [](Module* released) {
                                     for (auto cleanup : ExportRegistry::cleanups()) cleanup();
                                     gModule = nullptr;
                                     delete released;
                                   });
    gModule = module.get();
    instance.setState(module);
  }
  std::vector<addon::ExportedFunction> table;
  for (std::string_view name : kExportOrder) {
    auto it = ExportRegistry::callbacks().find(name);
    if (it != ExportRegistry::callbacks().end()) table.push_back({name.data(), it->second});
  }
  addon::defineFunctions(env, exports, table);
  return exports;
}

}  // namespace kestrune::lumenframe

KESTRUNE_ADDON_MODULE("lumenframe", kestrune::lumenframe::initLumenframe)
