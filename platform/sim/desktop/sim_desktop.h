// The simulated desktop: running applications with their accessibility
// trees, the window server's list, the workspace and the main screen, all
// read from the world's "desktop" section (docs/world.md) and changed by the
// programs' own requests and by the control channel.
//
// DesktopSim is the front the interface adapters call. It guards one
// DesktopState (the state and its rules, sim_desktop_state.h) with a
// reader-writer lock: reads copy what they need under the shared lock and
// then wait out the target application's answer time without holding it,
// so many threads can read at once. Each request is written to the action
// log. Changes collect the notifications they cause and hand them to the
// DesktopNotifier after the lock is released; delayed changes run on the
// TimerThread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/screen.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "platform/sim/desktop/sim_desktop_state.h"
#include "platform/sim/sim_context.h"
#include "platform/sim/timer_thread.h"

namespace kestrune::sim {

class ControlChannel;
class DesktopNotifier;
class SimObserver;

class DesktopSim : public std::enable_shared_from_this<DesktopSim> {
 public:
  // Throws WorldError for a "desktop" section it cannot use.
  static std::shared_ptr<DesktopSim> create(std::shared_ptr<SimContext> context);
  ~DesktopSim();

  // Interfaces over this simulation (one adapter file each).
  std::unique_ptr<platform::Accessibility> makeAccessibility();
  std::unique_ptr<platform::WindowList> makeWindowList();
  std::unique_ptr<platform::Workspace> makeWorkspace();
  std::unique_ptr<platform::Screen> makeScreen();

  // --- accessibility ---
  bool trusted() const;
  AXElement makeElement(std::int32_t pid, std::uint64_t id) const;
  AXError setMessagingTimeout(const AXElement& element, float seconds);
  platform::AXCopyResult copyAttribute(const AXElement& element, const std::string& name);
  platform::AXMultipleCopyResult copyAttributes(const AXElement& element,
                                                const std::vector<std::string>& names,
                                                std::uint32_t options);
  platform::AXMultipleCopyResult copyAttributeNames(const AXElement& element);
  platform::AXSettableResult isSettable(const AXElement& element, const std::string& name);
  AXError setAttribute(const AXElement& element, const std::string& name,
                       const AXAttributeValue& value);
  AXError performAction(const AXElement& element, const std::string& action);
  platform::AXCopyResult copyParameterized(const AXElement& element, const std::string& name,
                                           const AXAttributeValue& parameter);
  platform::AXObserverCreateResult createObserver(std::int32_t pid,
                                                  platform::AXObserverCallback callback);

  // For SimObserver: the error a registration on the element gets (or
  // success), the log's name of an element, forgetting a dropped observer.
  AXError observable(std::int32_t pid, std::uint64_t element) const;
  std::string label(const AXElement& element) const;
  void forgetObserver(const SimObserver* observer);
  void log(Json action) const;

  // --- window list, screen ---
  std::optional<std::vector<platform::WindowInfo>> windowList(std::uint32_t options,
                                                              std::uint32_t relativeTo);
  std::optional<platform::ScreenRect> mainScreen();

  // --- workspace (sim_desktop_apps.cc) ---
  std::vector<platform::RunningApplicationRef> runningApplications();
  platform::RunningApplicationRef frontmostApplication();
  platform::RunningApplicationRef runningApplication(std::int32_t pid);
  std::optional<std::string> urlForApplication(const std::string& bundleId);
  void openURLs(const std::vector<std::string>& urls, const std::string& applicationURL,
                const platform::OpenConfiguration& configuration,
                platform::OpenCompletion completion);
  void openApplication(const std::string& applicationURL,
                       const platform::OpenConfiguration& configuration,
                       platform::OpenCompletion completion);
  platform::Workspace::ObserverToken addWorkspaceObserver(platform::WorkspaceNotification name,
                                                          platform::WorkspaceObserver observer);
  void removeWorkspaceObserver(platform::Workspace::ObserverToken token);

  // Live state of one application, for its running-application objects.
  struct AppStatus {
    bool running = false;
    bool active = false;
    bool hidden = false;
  };
  AppStatus appStatus(std::int32_t pid) const;
  bool requestActivation(std::int32_t pid, std::uint32_t options);
  bool requestUnhide(std::int32_t pid);

  // --- changes from the control channel (main thread) ---
  // Applies one change; returns an error text, or nothing on success.
  std::optional<std::string> applyControl(const Json& change);

  const SimContext& context() const { return *context_; }

 private:
  explicit DesktopSim(std::shared_ptr<SimContext> context);

  // Waits out the application's answer time for one request through
  // `element`; returns the error when the request cannot be answered.
  std::optional<AXError> admit(const AXElement& element);
  void wait(double seconds) const;
  // Admits the request, then runs `read` on the element under the shared
  // lock; an element that cannot be reached gives Result{error, {}}.
  template <class Result, class Read>
  Result readElement(const AXElement& element, Read&& read);
  // Admits the request, then runs `change` on the state under the exclusive
  // lock.
  template <class Change>
  AXError changeElement(const AXElement& element, Change&& change);

  platform::RunningApplicationRef appRef(std::int32_t pid);  // takes the shared lock
  // An activation or unhide request, answered as the app's response says.
  bool request(SimRequest kind, std::int32_t pid, Json logEntry);
  // Opens the application at `applicationURL`, logging `action` with the
  // application and the configuration added.
  void open(Json action, const std::string& applicationURL,
            const platform::OpenConfiguration& configuration, platform::OpenCompletion completion);
  // On the timer thread: the open's outcome, reported to its completion.
  void completeOpen(const SimInstalledApp& target, bool activates,
                    const platform::OpenCompletion& completion);

  std::shared_ptr<SimContext> context_;
  mutable std::shared_mutex mutex_;
  DesktopState state_;
  std::vector<platform::OpenCompletion> neverCompleted_;  // opens that never complete
  std::shared_ptr<DesktopNotifier> notifier_;
  TimerThread timers_;
  std::unique_ptr<ControlChannel> control_;
};

// A running-application object over the simulation (sim_workspace.cc).
platform::RunningApplicationRef makeRunningApp(std::weak_ptr<DesktopSim> sim,
                                               const SimAppInfo& app);

}  // namespace kestrune::sim
