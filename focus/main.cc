#include <string>
#include <vector>

#include "ax_helpers.h"
#include "daemon.h"
#include "kestrune/platform/platform.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/json_line.h"
#include "kestrune/support/run_loop.h"
#include "one_shot.h"

int main(int argc, char** argv) try {
  using namespace kestrune;
  using namespace kestrune::glintscope;
  std::vector<std::string> args(argv, argv + argc);
  Mode mode = chooseMode(args);
  if (mode == Mode::daemon) {
    RunLoop loop;
    platform::RunLoopDispatcher mainThread(loop);
    auto platform = platform::createPlatform(&mainThread, platform::kDesktopAreas);
    return runDaemon(Desktop{*platform->accessibility, *platform->windowList,
                             *platform->workspace, *platform->screen},
                     loop, mainThread);
  }
  auto platform = platform::createPlatform(nullptr, platform::kDesktopAreas);
  Desktop desktop{*platform->accessibility, *platform->windowList, *platform->workspace,
                  *platform->screen};
  writeLine(oneShotLine(mode, desktop));
  return 0;
} catch (const kestrune::platform::PlatformError& error) {
  return kestrune::platform::reportPlatformFailure(error);
}
