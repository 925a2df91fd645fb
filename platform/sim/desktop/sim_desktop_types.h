// The simulated desktop's model: running applications with their element
// trees, the window server's entries and the installed applications, as
// plain values, and the notifications that changes to them cause.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/json.h"

namespace kestrune::sim {

using platform::AXAttributeValue;
using platform::AXElement;
using platform::AXError;

// What an application does with a request (activation, unhiding).
struct SimResponse {
  enum class Kind { accept, refuse, never } kind = Kind::accept;
  double delay = 0;  // seconds, for accept
};

enum class SimRequest { activate, unhide };

struct SimElement {
  std::uint64_t id = 0;
  std::string name;                     // the world's "id", or empty
  std::optional<std::uint64_t> parent;  // 0: the application element
  std::vector<std::uint64_t> children;
  std::map<std::string, AXAttributeValue> attributes;  // element values hold placeholder refs
  std::map<std::string, AXError> errors;               // reads (and settable tests) fail so
  std::map<std::string, AXError> setErrors;            // writes fail so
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
  bool is(std::uint64_t element) const { return kind == Kind::element && id == element; }
};

// What a running application object reports for the whole of its life.
struct SimAppInfo {
  std::int32_t pid = 0;
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  std::optional<std::string> bundleURL;
  std::shared_ptr<const platform::Image> icon;
  platform::ActivationPolicy policy = platform::ActivationPolicy::regular;
};

struct SimApp : SimAppInfo {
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
  SimResponse open;                      // when the completion arrives (never: no completion)
  std::optional<std::string> openError;  // the completion reports this error
  std::optional<Json> launches;          // the application that opening starts, when not running
  Json launchWindows = Json::array();    // its window-list entries, put in front
};

// A notification a change causes, kept in the order the platform sends them.
struct DesktopNotice {
  enum class Kind { ax, workspace } kind = Kind::ax;
  std::int32_t pid = 0;
  std::uint64_t element = 0;
  std::string name;                             // accessibility notification
  platform::WorkspaceNotification workspace{};  // workspace notification
  // The application as it was at the change (so that a terminated one still
  // reaches the observers), or none.
  std::optional<SimAppInfo> app;
};
using DesktopNotices = std::vector<DesktopNotice>;

}  // namespace kestrune::sim
