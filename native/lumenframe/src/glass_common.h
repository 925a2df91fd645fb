// What the glass surfaces share: the platform areas they use, the configured
// glass view, the active-appearance forcing with its getter replacement, and
// the activation observers that re-force it on both notch windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/platform/appkit_geometry.h"
#include "kestrune/platform/dispatcher.h"
#include "kestrune/platform/objc_runtime.h"
#include "kestrune/platform/process_info.h"
#include "kestrune/platform/surface_services.h"
#include "kestrune/platform/views.h"
#include "native/lumenframe/src/glass_path.h"

namespace kestrune::lumenframe {

struct SurfacePlatform {
  platform::ObjectRuntime& runtime;
  platform::WindowSystem& windows;
  platform::ProcessInfo& processInfo;
  platform::SurfaceServices services;
  platform::MainDispatcher& mainQueue;
  // NSLog: one line to the system log (standard error here).
  std::function<void(const std::string&)> log;
};

// Associated-object keys of the active-appearance forcing.
extern const char kKestruneActiveAppearanceRequested;
extern const char kKestruneActiveAppearanceGetter;
extern const char kKestrunePrivateActiveAppearanceGetter;

inline constexpr unsigned kWidthAndHeight =
    platform::kViewWidthSizable | platform::kViewHeightSizable;
// The first system (macOS 26) with the glass view the surfaces are made of.
inline constexpr int kGlassSystem = 26;
// The lensing the glass views give the content behind them.
inline constexpr std::int64_t kContentLensing = 3;

bool systemAtLeast(const SurfacePlatform& p, int major);
platform::Rect boundsOf(const platform::View& view);
// A platform path with exactly the elements of `path`.
platform::PathRef makePlatformPath(platform::Paths& paths, const GlassPath& path);

// Opens a transaction with actions disabled; commits when it goes, also when
// an exception passes through.
class QuietTransaction {
 public:
  explicit QuietTransaction(platform::CoreAnimation& animation);
  ~QuietTransaction();
  QuietTransaction(const QuietTransaction&) = delete;
  QuietTransaction& operator=(const QuietTransaction&) = delete;

 private:
  platform::CoreAnimation& animation_;
};

// Sets an integer key by key-value coding, then the fall-backs in order:
// further keys, and finally a selector when the view answers it. True when
// one of them took the value.
bool setIntegerWithFallbacks(platform::View& view, std::initializer_list<std::string_view> keys,
                             std::string_view selector, std::int64_t value);
// "tintColor" by key-value coding, else setTintColor: when answered.
void setTintWithFallback(const SurfacePlatform& p, platform::View& view,
                         const platform::Color& tint);

// Seconds between frames for the window's screen (else the main screen).
double glassFrameIntervalForWindow(const SurfacePlatform& p,
                                   const std::shared_ptr<platform::Window>& window);

// What drives a morph frame by frame: the window's display link (system 14
// on, when the window gives one) with its target, else a repeating timer at
// the screen's rate. A frame that raises calls `onRaise`.
class MorphDriver {
 public:
  explicit MorphDriver(SurfacePlatform& platform) : p_(platform) {}
  ~MorphDriver();
  MorphDriver(const MorphDriver&) = delete;
  MorphDriver& operator=(const MorphDriver&) = delete;

  void start(const std::shared_ptr<platform::Window>& window, std::function<void()> frame,
             std::function<void()> onRaise);
  // Invalidates and drops the link with its target, and the timer.
  void stop();
  bool running() const { return morphTimer_ || morphDisplayLink_; }
  bool usesTimer() const { return morphTimer_ != nullptr; }

  // Held by a frame for its whole length: whatever the frame stops or drops,
  // the link, its target and the timer outlive the call.
  struct Hold {
    std::shared_ptr<platform::DisplayLink> link;
    std::shared_ptr<void> target;
    std::shared_ptr<platform::FrameSource> timer;
  };
  Hold hold() const { return {morphDisplayLink_, morphDisplayLinkTarget_, morphTimer_}; }

 private:
  SurfacePlatform& p_;
  std::shared_ptr<platform::FrameSource> morphTimer_;
  std::shared_ptr<platform::DisplayLink> morphDisplayLink_;
  std::shared_ptr<void> morphDisplayLinkTarget_;
};

class SharedGlass {
 public:
  // `notchWindows` gives the top-notch and side-notch windows (either may be
  // null); `anyGlass` tells whether either surface still has its glass view.
  SharedGlass(SurfacePlatform& platform,
              std::function<std::vector<std::shared_ptr<platform::Window>>()> notchWindows,
              std::function<bool()> anyGlass);
  ~SharedGlass();

  std::shared_ptr<platform::View> createConfiguredGlassView(
      const std::shared_ptr<platform::RuntimeClass>& cls, const platform::Rect& frame);
  void forceNotchWindowActiveAppearance(const std::shared_ptr<platform::Window>& window);
  void installNotchActiveAppearanceObservers();
  void maybeUninstallNotchActiveAppearanceObservers();

 private:
  void installNotchActiveAppearanceGetter(const std::shared_ptr<platform::RuntimeClass>& cls,
                                          std::string_view selector, const void* key);
  void forceBoth();
  void onActivationChange();
  void removeObservers();

  SurfacePlatform& p_;
  std::function<std::vector<std::shared_ptr<platform::Window>>()> notchWindows_;
  std::function<bool()> anyGlass_;
  platform::ObserverToken notchSpaceObserver_;
  platform::ObserverToken notchAppResignObserver_;
  platform::ObserverToken notchAppBecomeObserver_;
  // Delayed re-assertions hold this weakly, so they end with the module.
  std::shared_ptr<SharedGlass*> self_;
};

}  // namespace kestrune::lumenframe
