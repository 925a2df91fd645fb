// The simulated desktop: running applications with their accessibility
// trees, the window server's list, the workspace and the main screen, all
// read from the world's "desktop" section (docs/world.md) and changed by the
// programs' own requests and by the control channel.
//
// One DesktopSim holds the whole state behind one reader-writer lock. Reads
// copy what they need under the shared lock and then wait out the target
// application's latency without holding it, so many threads can read at once.
// Changes collect the notifications they cause and post them to the main run
// loop after the lock is released, in the order the platform sends them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/screen.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "platform/sim/sim_context.h"

namespace kestrune::sim {

using platform::AXAttributeValue;
using platform::AXElement;
using platform::AXError;

// What an application does with a request (activation, unhiding).
struct SimResponse {
  enum class Kind { accept, refuse, never } kind = Kind::accept;
  double delay = 0;  // seconds, for accept
};

struct SimElement {
  std::uint64_t id = 0;
  std::string name;  // the world's "id", or empty
  std::optional<std::uint64_t> parent;  // 0: the application element
  std::vector<std::uint64_t> children;
  std::map<std::string, AXAttributeValue> attributes;  // element values hold placeholder refs
  std::map<std::string, AXError> errors;     // reads (and settable tests) fail so
  std::map<std::string, AXError> setErrors;  // writes fail so
  std::set<std::string> settable;
  std::set<std::string> notSettable;
  std::set<std::string> actions;
  std::set<std::string> unsupported;
  std::optional<std::string> text;  // for "AXStringForRange" when "AXValue" is no string
  std::uint64_t focusLandsOn = 0;   // focusing this element focuses that one
  bool focusIgnored = false;        // setting "AXFocused" succeeds but changes nothing
  std::uint64_t windowFocus = 0;    // a window's element that takes focus when it is raised
  std::string role() const;
};

struct SimFocus {
  enum class Kind { noValue, null, element } kind = Kind::noValue;
  std::uint64_t id = 0;
};

struct SimApp {
  std::int32_t pid = 0;
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  std::optional<std::string> bundleURL;
  std::shared_ptr<const platform::Image> icon;
  platform::ActivationPolicy policy = platform::ActivationPolicy::regular;
  bool hidden = false;
  SimResponse activation;
  SimResponse unhide;
  double latency = 0;
  bool hang = false;
  // Accessibility requests still answered before the app hangs; null: no
  // such limit. Shared by the copies a failed change leaves behind.
  std::shared_ptr<std::atomic<std::int64_t>> answersLeft;
  bool observerFails = false;
  bool needsManualAccessibility = false;
  bool manualAccessibility = false;
  SimFocus focused;
  SimFocus focusedWindow;
  SimFocus mainWindow;
  std::unordered_map<std::uint64_t, SimElement> elements;  // 0: the application element
};

struct SimWindowEntry {
  platform::WindowInfo info;
  bool desktopElement = false;
  std::int32_t elementPid = 0;
  std::uint64_t element = 0;  // the accessibility window it shows, or 0
};

struct SimInstalledApp {
  std::string bundleId;
  std::string url;
  SimResponse open;  // when the completion arrives (never: no completion)
  std::optional<std::string> openError;  // the completion reports this error
  std::optional<Json> launches;  // the application that opening starts, when not running
  Json launchWindows = Json::array();  // its window-list entries, put in front
};

class DesktopSim;

// An accessibility observer of one process.
class SimObserver : public platform::AXObserver {
 public:
  SimObserver(std::weak_ptr<DesktopSim> sim, std::int32_t pid, platform::AXObserverCallback callback)
      : sim_(std::move(sim)), pid_(pid), callback_(std::move(callback)) {}
  ~SimObserver() override;

  std::int32_t pid() const override { return pid_; }
  AXError addNotification(const AXElement& element, const std::string& notification,
                          void* context) override;
  AXError removeNotification(const AXElement& element, const std::string& notification) override;
  void addToRunLoop() override { attached_ = true; }
  void removeFromRunLoop() override { attached_ = false; }

  // The contexts of the registrations that a notification about `element`
  // reaches (a registration on the application element reaches all).
  std::vector<void*> contextsFor(std::uint64_t element, const std::string& name);
  // On the main run loop.
  void deliver(const AXElement& element, const std::string& name, void* context);

 private:
  struct Registration {
    std::uint64_t element;
    std::string name;
    void* context;
  };
  std::weak_ptr<DesktopSim> sim_;
  const std::int32_t pid_;
  platform::AXObserverCallback callback_;
  std::mutex mutex_;
  std::vector<Registration> registrations_;
  std::atomic<bool> attached_{false};
};

class SimRunningApp;

class DesktopSim : public std::enable_shared_from_this<DesktopSim> {
 public:
  // Throws WorldError for a "desktop" section it cannot use.
  static std::shared_ptr<DesktopSim> create(std::shared_ptr<SimContext> context);
  ~DesktopSim();

  // Interfaces over this simulation.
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

  // --- window list, screen ---
  std::optional<std::vector<platform::WindowInfo>> windowList(std::uint32_t options,
                                                              std::uint32_t relativeTo);
  std::optional<platform::ScreenRect> mainScreen();

  // --- workspace ---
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

  // Live state of one application, for SimRunningApp.
  struct AppStatus {
    bool running = false;
    bool active = false;
    bool hidden = false;
  };
  AppStatus appStatus(std::int32_t pid) const;
  bool requestActivation(std::int32_t pid, std::uint32_t options);
  bool requestUnhide(std::int32_t pid);
  enum class Request { activate, unhide };

  // --- changes from the control channel (main thread) ---
  // Applies one change; returns an error text, or nothing on success.
  std::optional<std::string> applyControl(const Json& change);

  // Observer bookkeeping, for SimObserver.
  void forgetObserver(const SimObserver* observer);

  const SimContext& context() const { return *context_; }

 private:
  explicit DesktopSim(std::shared_ptr<SimContext> context);
  void load(const Json& section);
  // Opens the application at `applicationURL`, logging `action` with the
  // application and the configuration added.
  void open(Json action, const std::string& applicationURL,
            const platform::OpenConfiguration& configuration, platform::OpenCompletion completion);

  struct Notice {
    enum class Kind { ax, workspace } kind = Kind::ax;
    std::int32_t pid = 0;
    std::uint64_t element = 0;
    std::string name;                             // accessibility notification
    platform::WorkspaceNotification workspace{};  // workspace notification
    platform::RunningApplicationRef app;          // its application, or null
  };
  using Notices = std::vector<Notice>;

  // Waits out the application's answer time for one request through
  // `element`; returns the error when the request cannot be answered.
  std::optional<AXError> admit(const AXElement& element);
  // Admits the request, then runs `read` on the element under the shared
  // lock; an element that cannot be reached gives Result{error, {}}.
  template <class Result, class Read>
  Result readElement(const AXElement& element, Read&& read);
  // Both under the lock.
  const SimApp* findApp(std::int32_t pid) const;
  SimApp* findApp(std::int32_t pid);
  platform::AXCopyResult readLocked(const SimApp& app, const SimElement& element,
                            const std::string& name) const;
  AXAttributeValue freshen(const AXAttributeValue& stored) const;
  std::vector<std::uint64_t> windowsOf(const SimApp& app) const;
  std::uint64_t windowOf(const SimApp& app, std::uint64_t element) const;
  bool settableLocked(const SimApp& app, const SimElement& element,
                      const std::string& name) const;
  std::string elementLabel(std::int32_t pid, std::uint64_t id) const;

  Json valueToJson(const AXAttributeValue& value) const;
  void updateWindowEntry(std::int32_t pid, std::uint64_t window);
  platform::RunningApplicationRef appRef(std::int32_t pid);  // takes the shared lock
  static Notice axNotice(std::int32_t pid, std::uint64_t element, std::string name);
  // Carries the application as it is now (lock held), so that a terminated
  // one still reaches the observers.
  Notice workspaceNotice(platform::WorkspaceNotification name, std::int32_t pid);
  platform::RunningApplicationRef appRefLocked(const SimApp& app);

  // Changes, under the exclusive lock; they add the notifications they cause.
  AXError setLocked(std::int32_t pid, std::uint64_t id, const std::string& name,
                    const AXAttributeValue& value, Notices& notices);
  void activateLocked(std::int32_t pid, Notices& notices);
  void unhideLocked(std::int32_t pid, Notices& notices);
  // An activation or unhide request, answered as the app's response says.
  bool request(Request kind, std::int32_t pid, Json logEntry);
  // Makes the window main and focused and brings it forward; returns whether
  // the focused window changed.
  bool makeKeyWindowLocked(SimApp& app, std::uint64_t window, Notices& notices);
  void focusLocked(SimApp& app, std::uint64_t element, Notices& notices);
  void raiseWindowLocked(SimApp& app, std::uint64_t window, Notices& notices);
  void bringWindowsForward(std::int32_t pid, std::uint64_t onlyWindow);
  void post(Notices notices);
  void deliverWorkspace(platform::WorkspaceNotification name, std::int32_t pid);

  // Runs `work` on the stand-in's timer thread after `delay` seconds.
  void schedule(double delay, std::function<void()> work);
  void runTimers();

  std::optional<std::string> controlLocked(const Json& change, Notices& notices);

  std::shared_ptr<SimContext> context_;

  mutable std::shared_mutex mutex_;
  std::vector<platform::OpenCompletion> neverCompleted_;  // opens that never complete
  bool trusted_ = true;
  double defaultTimeout_ = 6.0;
  std::optional<platform::ScreenRect> mainScreen_;
  bool windowListUnavailable_ = false;
  std::int64_t space_ = 1;
  std::int32_t activePid_ = 0;  // 0: no frontmost application
  std::vector<SimApp> apps_;    // workspace order
  std::vector<SimWindowEntry> windows_;  // front to back
  std::vector<SimInstalledApp> installed_;
  std::map<std::string, std::pair<std::int32_t, std::uint64_t>> names_;  // world id -> element
  std::uint64_t nextElementId_ = 1;

  std::mutex observersMutex_;
  std::vector<std::weak_ptr<SimObserver>> observers_;
  std::map<platform::Workspace::ObserverToken,
           std::pair<platform::WorkspaceNotification, platform::WorkspaceObserver>>
      workspaceObservers_;
  platform::Workspace::ObserverToken nextToken_ = 1;

  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  bool stopping_ = false;
  std::thread timerThread_;

  std::unique_ptr<class ControlChannel> control_;

  friend class SimObserver;
  friend class SimRunningApp;
  friend class DesktopWorldLoader;
};

}  // namespace kestrune::sim
