// The simulated application kit of an addon process: the object runtime's
// classes, the host's windows and their views, screens, the application
// object, haptics, process activities and Apple events, built from the
// world's "appkit" and "system" sections (docs/world.md).
//
// Everything runs on the host's JavaScript thread, like AppKit on the main
// thread, so nothing here is locked. Every operation passes through enter(),
// which hands it to the scripted faults (the hooks' check may raise a
// PlatformException); operations that change something are recorded through
// the hooks' action log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/platform/apple_events.h"
#include "kestrune/platform/application.h"
#include "kestrune/platform/haptics.h"
#include "kestrune/platform/objc_runtime.h"
#include "kestrune/platform/process_activities.h"
#include "kestrune/platform/process_info.h"
#include "kestrune/platform/views.h"
#include "kestrune/support/json.h"

namespace kestrune::sim {

class SimClass;
class SimWindow;
class SimAppleEvents;
class SimHaptics;
class SimProcessActivities;
class SimDragAndDrop;

// What the surrounding stand-in gives the kit.
struct SimAppKitHooks {
  std::function<void(Json)> record;                // one action-log entry
  std::function<void(std::string_view op)> check;  // may raise a PlatformException
  std::function<void(std::int64_t ns)> advance;    // moves the main queue's clock
  // An object of `kind` begins (added) or ends its life.
  std::function<void(const std::string& kind, const void* object, bool added)> live;
};

// Calls of an operation that give nothing (no token, say): every call
// (true) or the n-th calls, counted from 1 ([n, ...]).
struct CallRule {
  bool always = false;
  std::set<std::int64_t> calls;
  bool matches(std::int64_t call) const { return always || calls.count(call) > 0; }
  static std::optional<CallRule> fromJson(const Json& value);  // nothing for false or bad input
};

class SimAppKit : public std::enable_shared_from_this<SimAppKit>,
                  public platform::ObjectRuntime,
                  public platform::WindowSystem,
                  public platform::Application,
                  public platform::ProcessInfo {
 public:
  // Throws WorldError (sim_world.h) for a malformed "appkit" section.
  static std::shared_ptr<SimAppKit> create(const Json& world, SimAppKitHooks hooks);
  ~SimAppKit() override;

  // --- for the simulated objects ---
  // Counts one call of `op`; raises PlatformException when a rule says so.
  void enter(std::string_view op);
  void record(Json action) const;
  void live(const std::string& kind, const void* object, bool added) const;
  std::uint64_t nextObjectId() { return nextObjectId_++; }
  void registerView(std::uintptr_t address, std::weak_ptr<platform::View> view);
  void unregisterView(std::uintptr_t address);
  // Key status (an inactive application delays it).
  void requestKey(const std::shared_ptr<SimWindow>& window);
  bool isKey(const SimWindow& window) const;
  void resignKey(const SimWindow& window);
  // A class of the world or a built-in one; null when unknown.
  std::shared_ptr<SimClass> simClass(std::string_view name) const;

  // --- ObjectRuntime ---
  std::shared_ptr<platform::RuntimeClass> classNamed(std::string_view name) override;
  std::shared_ptr<platform::RuntimeClass> defineClass(
      std::string_view name, const std::shared_ptr<platform::RuntimeClass>& superclass) override;

  // --- WindowSystem ---
  std::shared_ptr<platform::View> viewAtAddress(std::uintptr_t address) override;
  std::shared_ptr<platform::View> createView(
      const std::shared_ptr<platform::RuntimeClass>& viewClass,
      const platform::Rect& frame) override;
  std::shared_ptr<platform::Window> createPanel(
      const std::shared_ptr<platform::RuntimeClass>& panelClass, const platform::Rect& contentRect,
      std::uint64_t styleMask) override;
  std::shared_ptr<platform::Screen> mainScreen() override;
  std::vector<std::shared_ptr<platform::Screen>> screens() override;

  // --- Application ---
  bool isActive() const override { return active_; }
  void activateIgnoringOtherApps(bool ignoreOthers) override;
  std::optional<std::string> delegateClassName() const override;
  bool delegateRespondsToSelector(std::string_view selector) const override;
  void postEvent(const platform::ApplicationEvent& event, bool atStart) override;

  // --- ProcessInfo (the world's "system.osVersion", changeable at run time) ---
  bool isOperatingSystemAtLeast(platform::OperatingSystemVersion version) const override;

  platform::Haptics& haptics();
  platform::ProcessActivities& activities();
  platform::AppleEvents& appleEvents();
  SimAppleEvents& simAppleEvents() { return *appleEvents_; }
  SimProcessActivities& simActivities() { return *activities_; }
  SimDragAndDrop& simDrag() { return *drag_; }
  void advanceClock(std::int64_t ns) {
    if (hooks_.advance) hooks_.advance(ns);
  }

  // --- test side ---
  // A window of the host: {"frame": [x, y, w, h], "class": name, "level": n,
  // "visible": bool, "contentView": view spec}; a view spec is {"class",
  // "frame", "wantsLayer", "subviews": [...]}. The kit keeps the window until
  // closeWindow.
  std::shared_ptr<SimWindow> createHostWindow(const Json& spec);
  std::shared_ptr<platform::View> createViewFromSpec(const Json& spec,
                                                     const platform::Rect& fallbackFrame);
  std::shared_ptr<SimWindow> hostWindow(std::uint64_t id) const;  // null when closed or unknown
  // The host closes its window: it leaves the screen and the kit lets go, so
  // weak references to it end once nothing else holds it.
  bool closeWindow(std::uint64_t id);
  // Closes every host window (the kit and its windows refer to each other).
  void closeAllWindows();
  // Windows on screen, front to back (for hit testing).
  std::vector<std::shared_ptr<SimWindow>> visibleWindows() const;
  void noteOrderedFront(const std::shared_ptr<SimWindow>& window);
  void setActive(bool active);
  // Called with the new state whenever the application's active state changes.
  void addActiveObserver(std::function<void(bool)> observer);
  void setOsVersion(const std::string& text);
  // Views of `className` and its subclasses are made by `maker` (for areas
  // whose views have behaviour of their own, such as the glass view).
  using ViewMaker = std::function<std::shared_ptr<platform::View>(
      const std::shared_ptr<SimClass>& cls, const platform::Rect& frame)>;
  void setViewMaker(const std::string& className, ViewMaker maker);
  // Changes of the "appkit" section at run time (same keys as the world).
  void configure(const Json& section);
  Json describeClasses() const;
  // Every window still alive (the host's and those the addons made), front first.
  Json describeWindows() const;
  Json describeApplication() const;
  std::int64_t postedEventCount() const { return postedEvents_; }

 private:
  SimAppKit(SimAppKitHooks hooks);
  void loadWorld(const Json& world);
  void loadClasses(const Json& list);
  void loadScreens(const Json& list);
  void addBuiltInClasses();
  std::shared_ptr<platform::View> makeView(const std::shared_ptr<SimClass>& cls,
                                           const platform::Rect& frame);
  std::shared_ptr<SimClass> addClass(const std::string& name, std::shared_ptr<SimClass> superclass,
                                     int kind);

  SimAppKitHooks hooks_;
  std::map<std::string, std::shared_ptr<SimClass>, std::less<>> classes_;
  std::map<std::uintptr_t, std::weak_ptr<platform::View>> views_;
  std::map<std::uint64_t, std::shared_ptr<SimWindow>> hostWindows_;
  std::vector<std::weak_ptr<SimWindow>> windowOrder_;  // front first
  std::vector<std::shared_ptr<platform::Screen>> screens_;
  std::map<std::string, ViewMaker> viewMakers_;
  std::set<std::string> methodTablesSet_;
  std::vector<std::function<void(bool)>> activeObservers_;
  std::weak_ptr<SimWindow> keyWindow_;
  std::weak_ptr<SimWindow> pendingKeyWindow_;
  std::unique_ptr<SimHaptics> haptics_;
  std::unique_ptr<SimProcessActivities> activities_;
  std::unique_ptr<SimAppleEvents> appleEvents_;
  std::unique_ptr<SimDragAndDrop> drag_;
  platform::OperatingSystemVersion osVersion_{15, 0, 0};
  bool active_ = true;
  std::optional<std::string> delegateClass_;
  std::set<std::string, std::less<>> delegateSelectors_;
  std::int64_t postedEvents_ = 0;
  std::uint64_t nextObjectId_ = 1;
};

}  // namespace kestrune::sim
