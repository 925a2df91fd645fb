// The simulated desktop's state and the rules by which it answers and
// changes: what a read of an attribute gives, where focus goes when an
// element is focused or a window raised, how the window list orders and
// filters its entries, and which notifications each change causes.
//
// Plain code: no locks and no threads. DesktopSim (sim_desktop.h) guards one
// DesktopState, makes the callers wait out the applications' answer times
// and delivers the notices the changes here collect.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/platform/screen.h"
#include "platform/sim/desktop/sim_desktop_types.h"

namespace kestrune::sim {

// How one request to an application is answered.
struct SimAnswer {
  std::optional<AXError> refusal;  // the request fails at once so
  double latency = 0;              // seconds until the answer
  bool hangs = false;              // no answer comes
  double defaultTimeout = 0;       // the messaging time-out of a fresh reference
};

// The notification a stored change of the attribute causes, or null.
const char* attributeChangeNotification(const std::string& attribute, bool isWindow);

class DesktopState {
 public:
  // --- reads ---
  const SimApp* findApp(std::int32_t pid) const;
  SimApp* findApp(std::int32_t pid);
  // Counts the request against an application that hangs after a number of
  // answers.
  SimAnswer answerTo(std::int32_t pid) const;
  // The error an observer's registration on the element gets, or success.
  AXError observable(std::int32_t pid, std::uint64_t element) const;
  // The error creating an observer of the process gets, or success.
  AXError observerRefusal(std::int32_t pid) const;

  platform::AXCopyResult readAttribute(const SimApp& app, const SimElement& element,
                                       const std::string& name) const;
  platform::AXMultipleCopyResult readAttributes(const SimApp& app, const SimElement& element,
                                                const std::vector<std::string>& names,
                                                std::uint32_t options) const;
  platform::AXMultipleCopyResult attributeNames(const SimApp& app, const SimElement& element) const;
  platform::AXSettableResult settable(const SimApp& app, const SimElement& element,
                                      const std::string& name) const;
  platform::AXCopyResult readParameterized(const SimElement& element, const std::string& name,
                                           const AXAttributeValue& parameter) const;
  std::optional<std::vector<platform::WindowInfo>> windowList(std::uint32_t options,
                                                              std::uint32_t relativeTo) const;

  // The world id of the element, "app:<pid>" for an application element,
  // else "#<id>"; empty for a null handle. How the action log names elements.
  std::string labelOf(const AXElement& element) const;
  std::string elementLabel(std::int32_t pid, std::uint64_t id) const;
  Json valueToJson(const AXAttributeValue& value) const;

  std::optional<std::string> urlForApplication(const std::string& bundleId) const;
  // What opening the application at the URL starts or brings forward.
  std::optional<SimInstalledApp> openTarget(const std::string& applicationURL) const;

  // --- changes; each adds the notifications it causes ---
  AXError setAttribute(std::int32_t pid, std::uint64_t id, const std::string& name,
                       const AXAttributeValue& value, DesktopNotices& notices);
  AXError performAction(std::int32_t pid, std::uint64_t id, const std::string& action,
                        DesktopNotices& notices);
  void activate(std::int32_t pid, DesktopNotices& notices);
  void deactivate(DesktopNotices& notices);
  void hide(std::int32_t pid, DesktopNotices& notices);
  void unhide(std::int32_t pid, DesktopNotices& notices);
  void grant(SimRequest request, std::int32_t pid, DesktopNotices& notices);
  void focus(SimApp& app, std::uint64_t element, DesktopNotices& notices);
  void raiseWindow(SimApp& app, std::uint64_t window, DesktopNotices& notices);
  // The running application of the target's bundle, else the one its opening
  // launches (0: none, and the state is as before).
  std::int32_t launchForOpen(const SimInstalledApp& target, DesktopNotices& notices);
  // One change of the control channel (docs/world.md); an error text, or
  // nothing on success. A failed change leaves the state as it was and adds
  // no notices.
  std::optional<std::string> applyChange(const Json& change, DesktopNotices& notices);

  // The application and window as the notices of a change carry them.
  DesktopNotice axNotice(std::int32_t pid, std::uint64_t element, std::string name) const;
  DesktopNotice workspaceNotice(platform::WorkspaceNotification name, std::int32_t pid) const;

  std::vector<std::uint64_t> windowsOf(const SimApp& app) const;
  // The window the element lies in, or 0.
  std::uint64_t windowOf(const SimApp& app, std::uint64_t element) const;
  // Copies the window element's position and size into its window-list entries.
  void updateWindowEntry(std::int32_t pid, std::uint64_t window);

  // --- the world (docs/world.md, section "desktop") ---
  bool trusted = true;
  double defaultTimeout = 6.0;
  std::optional<platform::ScreenRect> mainScreen = platform::ScreenRect{0, 0, 1512, 982};
  bool windowListUnavailable = false;
  std::int64_t space = 1;
  std::int32_t activePid = 0;           // 0: no frontmost application
  std::vector<SimApp> apps;             // workspace order
  std::vector<SimWindowEntry> windows;  // front to back
  std::vector<SimInstalledApp> installed;
  std::map<std::string, std::pair<std::int32_t, std::uint64_t>> names;  // world id -> element
  std::uint64_t nextElementId = 1;

 private:
  bool settableName(const SimElement& element, const std::string& name) const;
  // Makes the window main and focused and brings it forward; returns whether
  // the focused window changed.
  bool makeKeyWindow(SimApp& app, std::uint64_t window, DesktopNotices& notices);
  void bringWindowsForward(std::int32_t pid, std::uint64_t onlyWindow);
  std::optional<std::string> applyOp(const Json& change, DesktopNotices& notices);
};

}  // namespace kestrune::sim
