#include "focus/daemon.h"

#include <unistd.h>

#include <csignal>
#include <utility>

#include "focus/focus_input.h"
#include "focus/focused_element.h"
#include "focus/input_map.h"
#include "focus/window_at_point.h"

namespace kestrune::glintscope {
namespace {

// Input maps and focus commands wait on other applications. A command stalled
// on a hung one must not hold back the next: the queue adds a thread whenever
// all are busy. The window jobs of the input maps run on the same threads,
// so this bounds them all, whatever the host sends.
constexpr std::size_t kMaxWorkThreads = 256;

LineServerOptions stdioOptions(int inputFd, int outputFd) {
  LineServerOptions options;
  options.inputFd = inputFd;
  options.outputFd = outputFd;
  options.lines = daemonLineOptions();
  // End of input ends the process at once: work still running and lines
  // not yet begun are dropped, as the host expects of a closed pipe (the
  // line being written is finished first).
  options.endAtOnce = true;
  // Replies and events wait in memory for a host that reads late, however
  // many: reading, and so the end of input, never stops for them.
  options.maxQueuedOutputBytes = kUnboundedOutput;
  return options;
}

}  // namespace

FocusedElementDaemon::FocusedElementDaemon(Desktop desktop, RunLoop& mainLoop,
                                           platform::MainDispatcher& mainThread, int inputFd,
                                           int outputFd)
    : desktop_(desktop),
      mainThread_(mainThread),
      stdio_(mainLoop, stdioOptions(inputFd, outputFd)),
      workQueue_(kMaxWorkThreads),
      protocol_(*this,
                ProtocolIo{[this](std::function<void()> work) { workQueue_.post(std::move(work)); },
                           [this](std::string line) { writeLine(std::move(line)); }}) {}

void FocusedElementDaemon::writeLine(std::string line) { stdio_.writeLine(std::move(line)); }

int FocusedElementDaemon::runDaemon() {
  observeWorkspace();
  stdio_.finishOutputBeforeSignal(SIGTERM);
  stdio_.start({[this](std::string line) { protocol_.handleLine(line); },
                [this] { protocol_.handleOverlongLine(); },
                [this] {
                  stdio_.finishOutput();
                  ::_exit(0);
                }});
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
  mainThread_.serve(kStayAwake);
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
Json FocusedElementDaemon::inputMap() { return toJson(buildInputMap(desktop_, &workQueue_)); }

int runDaemon(Desktop desktop, RunLoop& loop, platform::MainDispatcher& mainThread) {
  FocusedElementDaemon daemon(desktop, loop, mainThread);
  return daemon.runDaemon();
}

}  // namespace kestrune::glintscope
