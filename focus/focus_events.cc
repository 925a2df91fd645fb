// Focus-change events: the workspace observers, the accessibility observer of
// the frontmost application and the "focus-changed" lines they produce.
#include <cmath>
#include <string>

#include "focus/ax_helpers.h"
#include "focus/daemon.h"
#include "focus/element_signature.h"
#include "kestrune/platform/desktop_helpers.h"

namespace kestrune::glintscope {
namespace {

using platform::AXElement;

const char* const kObservedNotifications[] = {
    "AXFocusedWindowChanged", "AXFocusedUIElementChanged", "AXMainWindowChanged", "AXWindowResized",
    "AXWindowMoved",          "AXApplicationActivated",
};

std::string framePart(const std::optional<platform::ScreenRect>& frame) {
  if (!frame) return "";
  // A value with no integer form is left out, as in the element signature,
  // keeping its place between the commas.
  const double values[] = {frame->x, frame->y, frame->width, frame->height};
  std::string part;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) part += ",";
    if (auto n = signatureInteger(values[i])) part += std::to_string(*n);
  }
  return part;
}

}  // namespace

std::string focusFingerprint(platform::Accessibility& ax, platform::Workspace& workspace) {
  auto front = workspace.frontmostApplication();
  if (!front) return "no-app";
  std::int32_t pid = front->processIdentifier();
  AXElement app = platform::applicationElement(ax, pid);

  std::string title, frame;
  AXElement window = readFocusedWindow(ax, app);
  if (window) {
    title = platform::copyStringAttribute(ax, window, "AXTitle").value_or("");
    frame = framePart(platform::elementFrame(ax, window));
  }
  std::string signature;
  auto focused = platform::focusedElement(ax, app);
  if (focused.element) {
    // One statement per read: the application sees them in this order
    // (role, frame, identifier, description, title), which function
    // arguments would leave to the compiler.
    const AXElement& e = focused.element;
    std::string role = platform::copyStringAttribute(ax, e, "AXRole").value_or("");
    auto elementBox = platform::elementFrame(ax, e);
    auto identifier = platform::copyStringAttribute(ax, e, "AXIdentifier");
    auto description = platform::copyStringAttribute(ax, e, "AXDescription");
    auto elementTitle = platform::copyStringAttribute(ax, e, "AXTitle");
    signature = elementSignature(role, elementBox, identifier, description, elementTitle);
  }
  return std::to_string(pid) + "|" + title + "|" + frame + "|" + signature;
}

void FocusedElementDaemon::observeWorkspace() {
  using platform::WorkspaceNotification;
  desktop_.workspace.addObserver(
      WorkspaceNotification::didActivateApplication,
      [this](WorkspaceNotification, const platform::RunningApplicationRef&) {
        handleAppActivated();
      });
  desktop_.workspace.addObserver(
      WorkspaceNotification::activeSpaceDidChange,
      [this](WorkspaceNotification, const platform::RunningApplicationRef&) {
        handleSpaceChanged();
      });
}

void FocusedElementDaemon::handleAppActivated() {
  installFocusObserver();
  emitFocusChanged("app-activated");
}

void FocusedElementDaemon::handleSpaceChanged() { emitFocusChanged("space-changed"); }

void FocusedElementDaemon::installFocusObserver() {
  auto front = desktop_.workspace.frontmostApplication();
  if (!front) return;
  std::int32_t pid = front->processIdentifier();
  if (pid == currentAXObservedPid_ && currentAXObserver_) return;
  if (currentAXObserver_) currentAXObserver_->removeFromRunLoop();
  currentAXObserver_.reset();
  currentAXObservedAppElement_ = AXElement();

  auto created =
      desktop_.ax.createObserver(pid, [this](platform::AXObserver&, const AXElement&,
                                             const std::string& notification, void* context) {
        if (context == nullptr) return;
        mainThread_.post([this, notification] { emitFocusChanged(notification); });
      });
  if (created.error != platform::AXError::success || !created.observer) return;

  AXElement app = platform::applicationElement(desktop_.ax, pid);
  for (const char* name : kObservedNotifications) {
    created.observer->addNotification(app, name, this);
  }
  created.observer->addToRunLoop();
  currentAXObserver_ = std::move(created.observer);
  currentAXObservedPid_ = pid;
  currentAXObservedAppElement_ = app;
}

void FocusedElementDaemon::emitFocusChanged(const std::string& reason) {
  std::string fingerprint = focusFingerprint(desktop_.ax, desktop_.workspace);
  Json event = Json::object();
  event["event"] = "focus-changed";
  event["reason"] = reason;
  event["fingerprint"] = fingerprint;
  if (fingerprint != lastEmitFingerprint_ || reason == "init") {
    lastEmitFingerprint_ = fingerprint;
  } else {
    event["deduped"] = true;
  }
  protocol_.writeJsonLine(event);
}

}  // namespace kestrune::glintscope
