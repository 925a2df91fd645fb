// glintscope's long-lived mode: requests on standard input, replies and
// focus-change events on standard output, one JSON object per line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "focus/ax_helpers.h"
#include "focus/daemon_protocol.h"
#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/dispatcher.h"
#include "kestrune/platform/screen.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/line_server.h"
#include "kestrune/support/run_loop.h"

namespace kestrune::glintscope {

// The daemon's whole state, made once and kept for the life of the process.
class FocusedElementDaemon : public DaemonCommands {
 public:
  // `mainLoop` carries standard input and output; the daemon serves it
  // through `mainThread`, which runs on it.
  FocusedElementDaemon(Desktop desktop, RunLoop& mainLoop, platform::MainDispatcher& mainThread,
                       int inputFd = 0, int outputFd = 1);
  FocusedElementDaemon(const FocusedElementDaemon&) = delete;
  FocusedElementDaemon& operator=(const FocusedElementDaemon&) = delete;

  // Serves until end of input, which ends the process with status 0.
  int runDaemon();

  // Commands, as routed by the protocol.
  Json focusedElementInfo() override;
  Json inputMapFocused() override;
  Json windowAtPoint(const WindowRequest& request) override;
  Json inputMap() override;
  Json focusInputElement(const FocusRequest& request) override;

  // Focus-change events; main thread only.
  void handleAppActivated();
  void handleSpaceChanged();
  void installFocusObserver();
  void emitFocusChanged(const std::string& reason);

 private:
  void observeWorkspace();
  void serve();
  void writeLine(std::string line);

  Desktop desktop_;
  platform::MainDispatcher& mainThread_;

  // Standard input and the serial output queue ("glintscope.stdout").
  LineServer stdio_;
  GrowingQueue workQueue_;

  std::shared_ptr<platform::AXObserver> currentAXObserver_;
  std::int32_t currentAXObservedPid_ = -1;
  platform::AXElement currentAXObservedAppElement_;
  std::string lastEmitFingerprint_;

  DaemonProtocol protocol_;
};

// The fingerprint of the focus state: "no-app", or the frontmost pid, its
// focused window's title and frame, and its focused element's signature,
// joined by "|".
std::string focusFingerprint(platform::Accessibility& ax, platform::Workspace& workspace);

// Serves requests on stdin until it closes; returns the exit status.
int runDaemon(Desktop desktop, RunLoop& loop, platform::MainDispatcher& mainThread);

}  // namespace kestrune::glintscope
