// How the desktop state changes: writes of attributes, actions, focus,
// raising windows, activation and hiding, each adding the notifications the
// platform sends for it, in its order.
#include "platform/sim/desktop/sim_desktop_state.h"

namespace kestrune::sim {

using platform::WorkspaceNotification;

namespace {

// A value of the wrong type for an attribute the platform type-checks.
bool wrongType(const std::string& name, const AXAttributeValue& value) {
  return (name == "AXSelectedTextRange" && !value.asRange()) ||
         (name == "AXPosition" && !value.asPoint()) || (name == "AXSize" && !value.asSize());
}

}  // namespace

const char* attributeChangeNotification(const std::string& name, bool isWindow) {
  if (name == "AXPosition") return isWindow ? "AXWindowMoved" : "AXMoved";
  if (name == "AXSize") return isWindow ? "AXWindowResized" : "AXResized";
  if (name == "AXValue") return "AXValueChanged";
  if (name == "AXSelectedTextRange") return "AXSelectedTextChanged";
  if (name == "AXTitle") return "AXTitleChanged";
  return nullptr;
}

AXError DesktopState::setAttribute(std::int32_t pid, std::uint64_t id, const std::string& name,
                                   const AXAttributeValue& value, DesktopNotices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return AXError::cannotComplete;
  auto it = app->elements.find(id);
  if (it == app->elements.end()) return AXError::invalidUIElement;
  SimElement& e = it->second;
  if (auto err = e.setErrors.find(name); err != e.setErrors.end()) return err->second;
  if (e.unsupported.count(name) || !settableName(e, name)) return AXError::attributeUnsupported;
  bool isWindow = id != 0 && e.role() == "AXWindow";
  if (name == "AXFocused") {
    auto on = value.asBoolean();
    if (!on) return AXError::illegalArgument;
    if (*on && !e.focusIgnored) {
      if (isWindow)
        raiseWindow(*app, id, notices);
      else
        focus(*app, e.focusLandsOn ? e.focusLandsOn : id, notices);
    }
    return AXError::success;
  }
  if (id == 0 && (name == "AXManualAccessibility" || name == "AXEnhancedUserInterface")) {
    auto on = value.asBoolean();
    if (!on) return AXError::illegalArgument;
    e.attributes[name] = value;
    if (*on) app->manualAccessibility = true;
    return AXError::success;
  }
  if (id == 0 && name == "AXFrontmost") {
    if (value.asBoolean().value_or(false)) activate(pid, notices);
    return AXError::success;
  }
  if (isWindow && name == "AXMain") {
    if (value.asBoolean().value_or(false)) raiseWindow(*app, id, notices);
    return AXError::success;
  }
  if (wrongType(name, value)) return AXError::illegalArgument;
  e.attributes[name] = value;
  if (isWindow && (name == "AXPosition" || name == "AXSize")) updateWindowEntry(pid, id);
  if (const char* notification = attributeChangeNotification(name, isWindow)) {
    notices.push_back(axNotice(pid, id, notification));
  }
  return AXError::success;
}

AXError DesktopState::performAction(std::int32_t pid, std::uint64_t id, const std::string& action,
                                    DesktopNotices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return AXError::cannotComplete;
  auto it = app->elements.find(id);
  if (it == app->elements.end()) return AXError::invalidUIElement;
  SimElement& e = it->second;
  if (auto err = e.setErrors.find(action); err != e.setErrors.end()) return err->second;
  std::string role = e.role();
  bool raises = action == "AXRaise" && role == "AXWindow";
  bool supported = e.actions.count(action) > 0 || raises ||
                   (action == "AXPress" && (role == "AXButton" || role == "AXLink"));
  if (!supported) return AXError::actionUnsupported;
  if (raises) raiseWindow(*app, e.id, notices);
  return AXError::success;
}

// --- focus and window order ---

bool DesktopState::makeKeyWindow(SimApp& app, std::uint64_t window, DesktopNotices& notices) {
  bool mainChanged = !app.mainWindow.is(window);
  bool focusedChanged = !app.focusedWindow.is(window);
  bringWindowsForward(app.pid, window);
  if (mainChanged) {
    app.mainWindow = {SimFocus::Kind::element, window};
    notices.push_back(axNotice(app.pid, window, "AXMainWindowChanged"));
  }
  if (focusedChanged) {
    app.focusedWindow = {SimFocus::Kind::element, window};
    notices.push_back(axNotice(app.pid, window, "AXFocusedWindowChanged"));
  }
  return focusedChanged;
}

void DesktopState::focus(SimApp& app, std::uint64_t element, DesktopNotices& notices) {
  if (!app.elements.count(element)) return;
  if (std::uint64_t window = windowOf(app, element); window != 0) {
    app.elements.at(window).windowFocus = element;
    makeKeyWindow(app, window, notices);
  }
  if (app.focused.is(element)) return;
  app.focused = {SimFocus::Kind::element, element};
  notices.push_back(axNotice(app.pid, element, "AXFocusedUIElementChanged"));
}

void DesktopState::raiseWindow(SimApp& app, std::uint64_t window, DesktopNotices& notices) {
  if (!app.elements.count(window)) return;
  if (!makeKeyWindow(app, window, notices)) return;
  std::uint64_t focus = app.elements.at(window).windowFocus;
  if (focus != 0 && app.elements.count(focus)) {
    app.focused = {SimFocus::Kind::element, focus};
    notices.push_back(axNotice(app.pid, focus, "AXFocusedUIElementChanged"));
  } else if (app.focused.kind == SimFocus::Kind::element &&
             windowOf(app, app.focused.id) != window) {
    // A window that never had a focused element gets none when raised.
    app.focused = {SimFocus::Kind::noValue, 0};
    notices.push_back(axNotice(app.pid, 0, "AXFocusedUIElementChanged"));
  }
}

// --- applications ---

void DesktopState::activate(std::int32_t pid, DesktopNotices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr) return;
  if (app->hidden) {
    app->hidden = false;
    notices.push_back(workspaceNotice(WorkspaceNotification::didUnhideApplication, pid));
  }
  bringWindowsForward(pid, 0);
  if (activePid == pid) return;
  std::int32_t previous = activePid;
  activePid = pid;
  if (previous != 0 && findApp(previous) != nullptr) {
    notices.push_back(axNotice(previous, 0, "AXApplicationDeactivated"));
    notices.push_back(workspaceNotice(WorkspaceNotification::didDeactivateApplication, previous));
  }
  notices.push_back(axNotice(pid, 0, "AXApplicationActivated"));
  notices.push_back(workspaceNotice(WorkspaceNotification::didActivateApplication, pid));
}

void DesktopState::deactivate(DesktopNotices& notices) {
  if (activePid == 0) return;
  std::int32_t previous = activePid;
  activePid = 0;
  notices.push_back(axNotice(previous, 0, "AXApplicationDeactivated"));
  notices.push_back(workspaceNotice(WorkspaceNotification::didDeactivateApplication, previous));
}

void DesktopState::hide(std::int32_t pid, DesktopNotices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr || app->hidden) return;
  app->hidden = true;
  notices.push_back(axNotice(pid, 0, "AXApplicationHidden"));
  notices.push_back(workspaceNotice(WorkspaceNotification::didHideApplication, pid));
}

void DesktopState::unhide(std::int32_t pid, DesktopNotices& notices) {
  SimApp* app = findApp(pid);
  if (app == nullptr || !app->hidden) return;
  app->hidden = false;
  notices.push_back(axNotice(pid, 0, "AXApplicationShown"));
  notices.push_back(workspaceNotice(WorkspaceNotification::didUnhideApplication, pid));
}

void DesktopState::grant(SimRequest request, std::int32_t pid, DesktopNotices& notices) {
  if (request == SimRequest::activate)
    activate(pid, notices);
  else
    unhide(pid, notices);
}

}  // namespace kestrune::sim
