// openFilePanel: a modal open panel for files, parented to the drop target's
// host window while that is visible, and centred on its screen.
#include <string>
#include <vector>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/platform/open_panel.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/js_values.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/notch_file_drop.h"

namespace kestrune::lumenframe {
namespace {

constexpr int kPanelLevel = 33;
constexpr std::uint64_t kPanelBehavior =
    platform::kCollectionMoveToActiveSpace | platform::kCollectionFullScreenAuxiliary;  // 0x102

struct PanelOptions {
  bool allowMultiple = false;
  std::vector<std::string> extensions;
};

bool hasProperty(napi_env env, napi_value object, const char* name) {
  bool has = false;
  napi_value key = jsString(env, name);
  return napi_has_property(env, object, key, &has) == napi_ok && has;
}

// Read whole before the panel exists: getters may run JavaScript. Nothing
// when JavaScript threw.
std::optional<PanelOptions> readOptions(napi_env env, const CallArguments& args) {
  PanelOptions options;
  if (args.count == 0) return options;
  napi_valuetype type = typeOf(env, args[0]);
  if (type != napi_object && type != napi_function) return options;
  napi_value value = nullptr;
  if (hasProperty(env, args[0], "allowMultiple")) {
    napi_value flag = nullptr;
    if (napi_get_named_property(env, args[0], "allowMultiple", &value) != napi_ok ||
        napi_coerce_to_bool(env, value, &flag) != napi_ok) {
      return std::nullopt;
    }
    napi_get_value_bool(env, flag, &options.allowMultiple);
  }
  if (hasProperty(env, args[0], "extensions")) {
    if (napi_get_named_property(env, args[0], "extensions", &value) != napi_ok) return std::nullopt;
    bool isArray = false;
    napi_is_array(env, value, &isArray);
    if (isArray) {
      std::uint32_t length = 0;
      napi_get_array_length(env, value, &length);
      for (std::uint32_t i = 0; i < length; ++i) {
        napi_value element = nullptr;
        if (napi_get_element(env, value, i, &element) != napi_ok) return std::nullopt;
        if (typeOf(env, element) != napi_string) continue;
        std::string text = stringValue(env, element);
        if (!text.empty()) options.extensions.push_back(std::move(text));
      }
    }
  }
  return options;
}

std::shared_ptr<platform::Screen> panelScreen(platform::WindowSystem& windows,
                                              const std::shared_ptr<platform::Window>& host) {
  if (host) {
    if (auto screen = host->screen()) return screen;
  }
  if (auto screen = windows.mainScreen()) return screen;
  auto all = windows.screens();
  return all.empty() ? nullptr : all.front();
}

// Gathers the chosen paths into `paths` as it goes, so that a raise part-way
// leaves the ones read before it.
void runPanel(Module& module, const PanelOptions& options, std::vector<std::string>& paths) {
  auto panel = module.appkit.openPanels.openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(false);
  panel->setAllowsMultipleSelection(options.allowMultiple);
  panel->setResolvesAliases(true);
  panel->setCanCreateDirectories(false);
  panel->setShowsResizeIndicator(true);
  panel->setShowsHiddenFiles(false);
  if (!options.extensions.empty()) panel->setAllowedFileTypes(options.extensions);
  auto window = panel->window();
  window->setLevel(kPanelLevel);
  window->setCollectionBehavior(kPanelBehavior);

  auto host = notchFileDropWindow();
  std::shared_ptr<platform::Window> parent;
  if (host && host->isVisible()) {
    try {
      host->addChildWindow(window, platform::Ordering::above);
      parent = host;
    } catch (const platform::PlatformException&) {
      // Shown without a parent.
    }
  }
  // The panel leaves its parent however the run ends.
  struct Unparent {
    std::shared_ptr<platform::Window> parent, window;
    ~Unparent() {
      if (!parent) return;
      try {
        parent->removeChildWindow(window);
      } catch (const platform::PlatformException&) {
      }
    }
  } unparent{parent, window};

  if (auto screen = panelScreen(module.appkit.windows, host)) {
    platform::Size size = window->frame().size();
    if (size.width < 200) size.width = 800;
    if (size.height < 200) size.height = 540;
    platform::Rect visible = screen->visibleFrame();
    window->setFrame({visible.x + (visible.width - size.width) / 2,
                      visible.y + (visible.height - size.height) / 2, size.width, size.height},
                     false);
  }
  module.appkit.application.activateIgnoringOtherApps(true);
  int response = panel->runModal();
  if (response != platform::kModalResponseOK) return;
  for (std::size_t i = 0, n = panel->urlCount(); i < n; ++i) {
    auto url = panel->urlAt(i);
    if (url.isFileURL && !url.path.empty()) paths.push_back(url.path);
  }
}

}  // namespace

napi_value NativeOpenFilePanel(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 1);
  auto options = readOptions(env, args);
  if (!options) return nullptr;  // the JavaScript exception stays pending
  std::vector<std::string> paths;
  return addon::guarded(env, [&] {
    if (Module* module = loadedModule()) {
      try {
        runPanel(*module, *options, paths);
      } catch (const platform::PlatformException&) {
        // The paths read until the raise are the answer.
      }
    }
    return static_cast<napi_value>(addon::stringArray(Napi::Env(env), paths));
  });
}

}  // namespace kestrune::lumenframe
