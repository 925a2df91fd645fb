#include <string>
#include <vector>

#include "ax_helpers.h"
#include "daemon.h"
#include "kestrune/platform/platform.h"
#include "kestrune/support/json_line.h"
#include "kestrune/support/run_loop.h"
#include "one_shot.h"

int main(int argc, char** argv) {
  using namespace kestrune;
  using namespace kestrune::glintscope;
  std::vector<std::string> args(argv, argv + argc);
  Mode mode = chooseMode(args);
  if (mode == Mode::daemon) {
    RunLoop loop;
    auto platform = platform::createPlatform(&loop, platform::kDesktopAreas);
    return runDaemon(*platform, loop);
  }
  auto platform = platform::createPlatform(nullptr, platform::kDesktopAreas);
  Desktop desktop{*platform->accessibility, *platform->windowList, *platform->workspace,
                  *platform->screen};
  writeLine(oneShotLine(mode, desktop));
  return 0;
}
