// Haptic feedback, the global-shortcut activity and deep links as JavaScript
// functions, with the Apple-event handlers that receive the links.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "kestrune/addon/js_values.h"
#include "kestrune/platform/apple_events.h"
#include "native/lumenframe/src/deep_links.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/js_values.h"
#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGlobalShortcutReason = "Kestrune global shortcut monitoring";
constexpr const char* kDeepLinkReason = "kestrune:// deep link handling";
constexpr auto kDeepLinkActivityLength = 20s;

// Module state. The queue is never destroyed (an Apple event may still come
// in while the process exits); the rest is dropped in the clean-up.
PendingUrlQueue& gPendingUrls = *new PendingUrlQueue;
std::shared_ptr<platform::ActivityToken> gDeepLinkActivityToken;
std::shared_ptr<platform::ActivityToken> gGlobalShortcutActivityToken;
std::shared_ptr<platform::AppleEventHandlerObject> gGetURLHandlerObject;
platform::AEEventHandlerProc gGetURLRawUPP = nullptr;

void releaseServiceState() {
  gPendingUrls.clear();
  gDeepLinkActivityToken.reset();
  gGlobalShortcutActivityToken.reset();
  gGetURLHandlerObject.reset();
}

// Work posted to the main queue runs outside any exported function, so it
// keeps its own failures to itself.
template <typename Work>
void onMainQueue(platform::MainDispatcher& queue, Work work, std::chrono::nanoseconds delay = {}) {
  auto guardedWork = [work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& failure) {
      diagnostic(std::string("deep link task failed: ") + failure.what());
    }
  };
  if (delay.count() == 0)
    queue.post(guardedWork);
  else
    queue.postAfter(delay, guardedWork);
}

void endDeepLinkActivity() {
  Module* module = loadedModule();
  if (module == nullptr || !gDeepLinkActivityToken) return;
  auto token = std::move(gDeepLinkActivityToken);
  gDeepLinkActivityToken.reset();
  module->appkit.activities.end(token);
}

// On the main queue, after a link was queued: hold the deep-link activity
// (once, for 20 seconds from the first link) and wake the application.
void signalDeepLink() {
  Module* module = loadedModule();
  if (module == nullptr) return;
  if (!gDeepLinkActivityToken) {
    gDeepLinkActivityToken =
        module->appkit.activities.begin(platform::kActivityUserInitiated, kDeepLinkReason);
    if (gDeepLinkActivityToken) {
      onMainQueue(module->platform.mainDispatcher(), &endDeepLinkActivity, kDeepLinkActivityLength);
    }
  }
  platform::ApplicationEvent event;
  event.type = platform::kEventApplicationDefined;
  module->appkit.application.postEvent(event, false);
}

}  // namespace

void KestruneForwardURLToJS(std::string url) {
  diagnostic("kAEGetURL received: " + loggableUrl(url));
  std::size_t size = url.size();
  if (!gPendingUrls.push(std::move(url))) {
    diagnostic("kAEGetURL refused: " + std::to_string(size) + " bytes, over the " +
               std::to_string(PendingUrlQueue::kMaxUrlBytes) + "-byte limit");
    return;
  }
  if (Module* module = loadedModule())
    onMainQueue(module->platform.mainDispatcher(), &signalDeepLink);
}

platform::OSStatus KestruneHandleGetURLRaw(const platform::AppleEvent& event,
                                           platform::AppleEvent* reply, std::intptr_t refcon) {
  Module* module = loadedModule();
  if (module == nullptr) return -1708;  // errAEEventNotHandled
  auto& events = module->appkit.appleEvents;
  try {
    platform::AEDesc desc;
    platform::OSStatus status =
        events.getParamDesc(event, platform::keyDirectObject, platform::typeUTF8Text, desc);
    if (status != platform::noErr) return status;
    std::string url(events.getDescDataSize(desc), '\0');
    if (!url.empty()) events.getDescData(desc, url.data(), url.size());
    events.disposeDesc(desc);
    KestruneForwardURLToJS(std::move(url));
  } catch (const platform::PlatformException& raised) {
    diagnostic("kAEGetURL failed: " + raised.name());
    return -1708;
  }
  return platform::noErr;
}

namespace {

class KestruneGetURLHandler : public platform::AppleEventHandlerObject {
 public:
  void handleAppleEvent(const platform::AppleEvent& event, platform::AppleEvent* reply) override {
    Module* module = loadedModule();
    if (module == nullptr) return;
    try {
      auto text = module->appkit.appleEvents.paramStringValue(event, platform::keyDirectObject);
      if (!text) return;
      // The manager hands a C string: its bytes up to the first zero.
      KestruneForwardURLToJS(std::string(text->c_str()));
    } catch (const platform::PlatformException& raised) {
      diagnostic("kAEGetURL failed: " + raised.name());
    }
  }
};

}  // namespace

napi_value PerformHapticFeedback(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 1);
  auto pattern = platform::HapticPattern::generic;
  if (args.count >= 1 && typeOf(env, args[0]) == napi_string) {
    std::string name = stringValue(env, args[0]);
    if (name == "alignment")
      pattern = platform::HapticPattern::alignment;
    else if (name == "levelChange")
      pattern = platform::HapticPattern::levelChange;
  }
  return addon::guarded(
      env,
      [&] {
        Module* module = loadedModule();
        auto performer = module ? module->appkit.haptics.defaultPerformer() : nullptr;
        if (!performer) return jsBoolean(env, false);
        performer->performFeedbackPattern(pattern, platform::HapticPerformanceTime::now);
        return jsBoolean(env, true);
      },
      [env](const platform::PlatformException&) { return jsBoolean(env, false); });
}

napi_value BeginGlobalShortcutActivity(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    Module* module = loadedModule();
    if (module != nullptr && !gGlobalShortcutActivityToken) {
      gGlobalShortcutActivityToken = module->appkit.activities.begin(
          platform::kActivityUserInitiatedAllowingIdleSystemSleep, kGlobalShortcutReason);
    }
    return jsBoolean(env, gGlobalShortcutActivityToken != nullptr);
  });
}

napi_value EndGlobalShortcutActivity(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    Module* module = loadedModule();
    if (module != nullptr && gGlobalShortcutActivityToken) {
      auto token = std::move(gGlobalShortcutActivityToken);
      gGlobalShortcutActivityToken.reset();
      module->appkit.activities.end(token);
    }
    return jsBoolean(env, true);
  });
}

napi_value InstallGetURLHandler(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    Module* module = loadedModule();
    if (module == nullptr) return jsBoolean(env, false);
    auto& events = module->appkit.appleEvents;
    if (gGetURLRawUPP == nullptr) gGetURLRawUPP = &KestruneHandleGetURLRaw;
    events.removeEventHandler(platform::kInternetEventClass, platform::kAEGetURL, gGetURLRawUPP,
                              false);
    platform::OSStatus status = events.installEventHandler(
        platform::kInternetEventClass, platform::kAEGetURL, gGetURLRawUPP, 0, false);
    if (!gGetURLHandlerObject) gGetURLHandlerObject = std::make_shared<KestruneGetURLHandler>();
    events.setEventHandler(gGetURLHandlerObject, platform::kInternetEventClass,
                           platform::kAEGetURL);
    auto& app = module->appkit.application;
    auto delegate = app.delegateClassName();
    bool opensUrls = delegate && app.delegateRespondsToSelector("application:openURLs:");
    char line[512];
    std::snprintf(line, sizeof line,
                  "GURL handler installed (raw err=%d); NSApp.delegate=%s respondsToOpenURLs=%d",
                  static_cast<int>(status), delegate ? delegate->c_str() : "nil",
                  opensUrls ? 1 : 0);
    diagnostic(line);
    return jsBoolean(env, status == platform::noErr);
  });
}

napi_value DrainPendingURLs(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    auto urls = gPendingUrls.drain();
    if (!urls.empty()) diagnostic("drained " + std::to_string(urls.size()) + " pending url(s)");
    return static_cast<napi_value>(addon::stringArray(Napi::Env(env), urls));
  });
}

void releaseSystemServices() { releaseServiceState(); }

}  // namespace kestrune::lumenframe
