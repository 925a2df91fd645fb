#include "daemon.h"

#include <unistd.h>

#include <utility>

#include "daemon_input.h"
#include "focus_input.h"
#include "focused_element.h"
#include "input_map.h"
#include "window_at_point.h"

namespace kestrune::glintscope {
namespace {

// Input maps and focus commands wait on other applications; enough threads
// that a few slow ones leave room for the rest.
constexpr std::size_t kWorkThreads = 16;

}  // namespace

FocusedElementDaemon::FocusedElementDaemon(Desktop desktop, RunLoop& mainLoop,
                                           platform::MainDispatcher& mainThread, int inputFd,
                                           int outputFd)
    : desktop_(desktop),
      mainLoop_(mainLoop),
      mainThread_(mainThread),
      inputFd_(inputFd),
      stdoutQueue_(outputFd),
      workQueue_(kWorkThreads),
      protocol_(*this,
                ProtocolIo{[this](std::function<void()> work) { workQueue_.post(std::move(work)); },
                           [this](std::string line) { writeLine(std::move(line)); }}) {}

void FocusedElementDaemon::writeLine(std::string line) {
  stdoutQueue_.post(std::move(line));
}

int FocusedElementDaemon::runDaemon() {
  observeWorkspace();
  startInputReader(
      mainLoop_, inputFd_, kMaxRequestLineBytes,
      [this](std::string line) { protocol_.handleLine(line); },
      [this] { protocol_.handleOverlongLine(); },
      // End of input ends the process at once: work still running and lines
      // not yet written are dropped, as the host expects of a closed pipe.
      [] { ::_exit(0); });
  installFocusObserver();
  emitFocusChanged("init");
  serve();
  return 0;
}

void FocusedElementDaemon::serve() {
  // After each burst of work the main thread stays awake for a moment, so a
  // request that follows at once (the host's next ping) is taken without
  // waking it from the kernel again. Idle, it sleeps like any run loop.
  constexpr auto kStayAwake = std::chrono::microseconds(200);
  asio::io_context& context = mainLoop_.context();
  while (context.run_one() > 0) {
    auto until = Clock::now() + kStayAwake;
    while (Clock::now() < until && !context.stopped()) {
      if (context.poll() > 0) until = Clock::now() + kStayAwake;
    }
  }
}

Json FocusedElementDaemon::windowAtPoint(const WindowRequest& request) {
  return glintscope::windowAtPoint(desktop_.windows, request.excludePid, request.x, request.y);
}

Json FocusedElementDaemon::focusInputElement(const FocusRequest& request) {
  return glintscope::focusInputElement(desktop_.ax, desktop_.workspace, request.pid, request.x,
                                       request.y);
}

Json FocusedElementDaemon::focusedElementInfo() { return toJson(readFocusedElement(desktop_)); }
Json FocusedElementDaemon::inputMapFocused() { return toJson(buildFocusedInputMap(desktop_)); }
Json FocusedElementDaemon::inputMap() { return toJson(buildInputMap(desktop_)); }

int runDaemon(Desktop desktop, RunLoop& loop, platform::MainDispatcher& mainThread) {
  FocusedElementDaemon daemon(desktop, loop, mainThread);
  return daemon.runDaemon();
}

}  // namespace kestrune::glintscope
