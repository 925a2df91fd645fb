// Haptic feedback, the global-shortcut activity and deep links as JavaScript
// functions, with the Apple-event handlers that receive the links.
#include <napi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/addon/module_entry.h"
#include "kestrune/platform/apple_events.h"
#include "native/lumenframe/src/deep_links.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {

// The module state of these functions. The platform's Apple-event handlers
// reach it weakly: a link that comes in after the clean-up is not handled.
struct ServiceState {
  explicit ServiceState(Module& module) : module(module) {}
  Module& module;
  PendingUrlQueue pendingUrls;
  std::shared_ptr<platform::ActivityToken> deepLinkActivityToken;
  std::shared_ptr<platform::ActivityToken> globalShortcutActivityToken;
  std::shared_ptr<platform::AppleEventHandlerObject> getUrlHandlerObject;
  // The raw handler's reference constant: outlives the state, since the
  // platform keeps the handler for the process's lifetime.
  std::weak_ptr<ServiceState>* getUrlRawLink = nullptr;
};

namespace {

using namespace std::chrono_literals;

constexpr const char* kGlobalShortcutReason = "Kestrune global shortcut monitoring";
constexpr const char* kDeepLinkReason = "kestrune:// deep link handling";
constexpr auto kDeepLinkActivityLength = 20s;

ServiceState& serviceState(Module& module) {
  if (!module.services) module.services = std::make_shared<ServiceState>(module);
  return *module.services;
}

// Work posted to the main queue runs outside any exported function, so it
// keeps its own failures to itself; it ends with the module state.
template <typename Work>
void onMainQueue(ServiceState& state, Work work, std::chrono::nanoseconds delay = {}) {
  std::weak_ptr<ServiceState> weak = state.module.services;
  auto guardedWork = [weak, work = std::move(work)] {
    auto state = weak.lock();
    if (!state) return;
    try {
      work(*state);
    } catch (const std::exception& failure) {
      diagnostic(std::string("deep link task failed: ") + failure.what());
    }
  };
  auto& queue = state.module.platform.mainDispatcher();
  if (delay.count() == 0)
    queue.post(guardedWork);
  else
    queue.postAfter(delay, guardedWork);
}

void endDeepLinkActivity(ServiceState& state) {
  if (!state.deepLinkActivityToken) return;
  auto token = std::move(state.deepLinkActivityToken);
  state.deepLinkActivityToken.reset();
  state.module.appkit.activities.end(token);
}

// On the main queue, after a link was queued: hold the deep-link activity
// (once, for 20 seconds from the first link) and wake the application.
void signalDeepLink(ServiceState& state) {
  auto& appkit = state.module.appkit;
  if (!state.deepLinkActivityToken) {
    state.deepLinkActivityToken =
        appkit.activities.begin(platform::kActivityUserInitiated, kDeepLinkReason);
    if (state.deepLinkActivityToken) {
      onMainQueue(state, &endDeepLinkActivity, kDeepLinkActivityLength);
    }
  }
  platform::ApplicationEvent event;
  event.type = platform::kEventApplicationDefined;
  appkit.application.postEvent(event, false);
}

void kestruneForwardUrlToJs(ServiceState& state, std::string url) {
  diagnostic("kAEGetURL received: " + loggableUrl(url));
  std::size_t size = url.size();
  if (!state.pendingUrls.push(std::move(url))) {
    diagnostic("kAEGetURL refused: " + std::to_string(size) + " bytes, over the " +
               std::to_string(PendingUrlQueue::kMaxUrlBytes) + "-byte limit");
    return;
  }
  onMainQueue(state, &signalDeepLink);
}

platform::OSStatus kestruneHandleGetUrlRaw(const platform::AppleEvent& event,
                                           platform::AppleEvent* reply, std::intptr_t refcon) {
  auto* link = reinterpret_cast<std::weak_ptr<ServiceState>*>(refcon);
  auto state = link != nullptr ? link->lock() : nullptr;
  if (!state) return -1708;  // errAEEventNotHandled
  auto& events = state->module.appkit.appleEvents;
  try {
    platform::AEDesc desc;
    platform::OSStatus status =
        events.getParamDesc(event, platform::keyDirectObject, platform::typeUTF8Text, desc);
    if (status != platform::noErr) return status;
    std::string url(events.getDescDataSize(desc), '\0');
    if (!url.empty()) events.getDescData(desc, url.data(), url.size());
    events.disposeDesc(desc);
    kestruneForwardUrlToJs(*state, std::move(url));
  } catch (const platform::PlatformException& raised) {
    diagnostic("kAEGetURL failed: " + raised.name());
    return -1708;
  }
  return platform::noErr;
}

class KestruneGetURLHandler : public platform::AppleEventHandlerObject {
 public:
  explicit KestruneGetURLHandler(std::weak_ptr<ServiceState> state) : state_(std::move(state)) {}
  void handleAppleEvent(const platform::AppleEvent& event, platform::AppleEvent* reply) override {
    auto state = state_.lock();
    if (!state) return;
    try {
      auto text =
          state->module.appkit.appleEvents.paramStringValue(event, platform::keyDirectObject);
      if (!text) return;
      // The manager hands a C string: its bytes up to the first zero.
      kestruneForwardUrlToJs(*state, std::string(text->c_str()));
    } catch (const platform::PlatformException& raised) {
      diagnostic("kAEGetURL failed: " + raised.name());
    }
  }

 private:
  std::weak_ptr<ServiceState> state_;
};

Napi::Boolean boolean(Napi::Env env, bool value) { return Napi::Boolean::New(env, value); }

// The pattern the first argument names (compared byte for byte); generic for
// anything else.
platform::HapticPattern hapticPattern(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) return platform::HapticPattern::generic;
  const std::string name = info[0].As<Napi::String>().Utf8Value();
  if (name == "alignment") return platform::HapticPattern::alignment;
  if (name == "levelChange") return platform::HapticPattern::levelChange;
  return platform::HapticPattern::generic;
}

}  // namespace

Napi::Value performHapticFeedback(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(
      env,
      addon::guarded(
          env,
          [&]() -> napi_value {
            // Inside the guard: copying the name may fail to allocate.
            const auto pattern = hapticPattern(info);
            Module* module = moduleOf(env);
            auto performer = module ? module->appkit.haptics.defaultPerformer() : nullptr;
            if (!performer) return boolean(env, false);
            performer->performFeedbackPattern(pattern, platform::HapticPerformanceTime::now);
            return boolean(env, true);
          },
          [env](const platform::PlatformException&) -> napi_value { return boolean(env, false); }));
}

Napi::Value beginGlobalShortcutActivity(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(env, addon::guarded(env, [&]() -> napi_value {
                       Module* module = moduleOf(env);
                       if (module == nullptr) return boolean(env, false);
                       auto& state = serviceState(*module);
                       if (!state.globalShortcutActivityToken) {
                         state.globalShortcutActivityToken = module->appkit.activities.begin(
                             platform::kActivityUserInitiatedAllowingIdleSystemSleep,
                             kGlobalShortcutReason);
                       }
                       return boolean(env, state.globalShortcutActivityToken != nullptr);
                     }));
}

Napi::Value endGlobalShortcutActivity(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(env, addon::guarded(env, [&]() -> napi_value {
                       Module* module = moduleOf(env);
                       if (module != nullptr && module->services &&
                           module->services->globalShortcutActivityToken) {
                         auto token = std::move(module->services->globalShortcutActivityToken);
                         module->services->globalShortcutActivityToken.reset();
                         module->appkit.activities.end(token);
                       }
                       return boolean(env, true);
                     }));
}

Napi::Value installGetUrlHandler(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(
      env, addon::guarded(env, [&]() -> napi_value {
        Module* module = moduleOf(env);
        if (module == nullptr) return boolean(env, false);
        auto& state = serviceState(*module);
        auto& events = module->appkit.appleEvents;
        if (state.getUrlRawLink == nullptr) {
          state.getUrlRawLink = new std::weak_ptr<ServiceState>(module->services);
        }
        auto refcon = reinterpret_cast<std::intptr_t>(state.getUrlRawLink);
        events.removeEventHandler(platform::kInternetEventClass, platform::kAEGetURL,
                                  &kestruneHandleGetUrlRaw, false);
        platform::OSStatus status =
            events.installEventHandler(platform::kInternetEventClass, platform::kAEGetURL,
                                       &kestruneHandleGetUrlRaw, refcon, false);
        if (!state.getUrlHandlerObject) {
          state.getUrlHandlerObject = std::make_shared<KestruneGetURLHandler>(module->services);
        }
        events.setEventHandler(state.getUrlHandlerObject, platform::kInternetEventClass,
                               platform::kAEGetURL);
        auto& app = module->appkit.application;
        auto delegate = app.delegateClassName();
        bool opensUrls = delegate && app.delegateRespondsToSelector("application:openURLs:");
        char line[512];
        std::snprintf(
            line, sizeof line,
            "GURL handler installed (raw err=%d); NSApp.delegate=%s respondsToOpenURLs=%d",
            static_cast<int>(status), delegate ? delegate->c_str() : "nil", opensUrls ? 1 : 0);
        diagnostic(line);
        return boolean(env, status == platform::noErr);
      }));
}

Napi::Value drainPendingUrls(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(env, addon::guarded(env, [&]() -> napi_value {
                       Module* module = moduleOf(env);
                       std::vector<std::string> urls;
                       if (module != nullptr && module->services)
                         urls = module->services->pendingUrls.drain();
                       if (!urls.empty())
                         diagnostic("drained " + std::to_string(urls.size()) + " pending url(s)");
                       return addon::stringArray(env, urls);
                     }));
}

// The queue and the activities go with the module; the raw handler's link
// stays (the platform may still hold the handler) and now finds nothing.
void releaseSystemServices(Module& module) {
  if (!module.services) return;
  module.services->pendingUrls.clear();
  module.services->deepLinkActivityToken.reset();
  module.services->globalShortcutActivityToken.reset();
  module.services->getUrlHandlerObject.reset();
  module.services.reset();
}

}  // namespace kestrune::lumenframe
