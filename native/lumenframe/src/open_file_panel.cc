// openFilePanel: a modal open panel for files, parented to the drop target's
// host window while that is visible, and centred on its screen.
#include <napi.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/addon/module_entry.h"
#include "kestrune/platform/open_panel.h"
#include "native/lumenframe/src/exports.h"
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

// Read whole before the panel exists: getters may run JavaScript. Nothing
// when JavaScript threw (the exception stays pending).
std::optional<PanelOptions> readOptions(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  PanelOptions options;
  if (info.Length() == 0 || !(info[0].IsObject() || info[0].IsFunction())) return options;
  auto object = info[0].As<Napi::Object>();
  auto failed = [&] { return env.IsExceptionPending(); };
  bool has = object.Has("allowMultiple");
  if (failed()) return std::nullopt;
  if (has) {
    Napi::Value value = object.Get("allowMultiple");
    if (failed()) return std::nullopt;
    options.allowMultiple = value.ToBoolean();
    if (failed()) return std::nullopt;
  }
  has = object.Has("extensions");
  if (failed()) return std::nullopt;
  if (!has) return options;
  Napi::Value value = object.Get("extensions");
  if (failed()) return std::nullopt;
  if (!value.IsArray()) return options;
  auto list = value.As<Napi::Array>();
  for (std::uint32_t i = 0, length = list.Length(); i < length; ++i) {
    Napi::Value element = list.Get(i);
    if (failed()) return std::nullopt;
    if (!element.IsString()) continue;
    std::string text = element.As<Napi::String>().Utf8Value();
    if (!text.empty()) options.extensions.push_back(std::move(text));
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

  auto host = notchFileDropWindow(module);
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

Napi::Value nativeOpenFilePanel(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::vector<std::string> paths;
  return Napi::Value(env, addon::guarded(env, [&]() -> napi_value {
                       // Inside the guard: copying the extensions may fail to allocate.
                       auto options = readOptions(info);
                       if (!options) return nullptr;  // the JavaScript exception stays pending
                       if (Module* module = moduleOf(env)) {
                         try {
                           runPanel(*module, *options, paths);
                         } catch (const platform::PlatformException&) {
                           // The paths read until the raise are the answer.
                         }
                       }
                       return addon::stringArray(env, paths);
                     }));
}

}  // namespace kestrune::lumenframe
