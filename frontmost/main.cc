#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontmost/commands.h"
#include "frontmost/frontsentry.h"
#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/backend.h"
#include "kestrune/platform/image_canvas.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/run_loop.h"
#include "kestrune/support/standard_streams.h"

int main(int argc, char** argv) try {
  kestrune::openClosedStandardStreams();
  using namespace kestrune;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> args(argv, argv + argc);
  RunLoop loop;
  platform::RunLoopDispatcher mainThread(loop);
  auto backend = platform::openBackend(&mainThread);
  auto workspace = platform::createWorkspace(*backend);
  auto windowList = platform::createWindowList(*backend);

  frontsentry::CommandContext context{*workspace, *windowList, loop};
  if (auto outcome = frontsentry::runCommand(args, context)) {
    std::fputs(outcome->out.c_str(), stdout);
    std::fputs(outcome->err.c_str(), stderr);
    std::fflush(stderr);
    // The open request's completion may still be on its way from another
    // thread; nothing is left to wait for.
    std::_Exit(outcome->exitStatus);
  }

  auto accessibility = platform::createAccessibility(*backend);
  auto canvases = platform::createImageCanvases(*backend);
  frontsentry::Readers readers{*workspace, *windowList, *accessibility, *canvases};
  auto observer = std::make_shared<frontsentry::Frontsentry>(frontsentry::observerMode(args),
                                                             readers, mainThread);
  if (observer->startObserving()) loop.run();
  std::fflush(stdout);
  std::_Exit(0);
} catch (const kestrune::platform::PlatformError& error) {
  std::_Exit(kestrune::platform::reportPlatformFailure(error));
}
