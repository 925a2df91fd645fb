#include <memory>
#include <string>
#include <vector>

#include "focus/ax_helpers.h"
#include "focus/daemon.h"
#include "focus/one_shot.h"
#include "kestrune/platform/backend.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/json_line.h"
#include "kestrune/support/run_loop.h"
#include "kestrune/support/standard_streams.h"

namespace {

using namespace kestrune;

struct DesktopAreas {
  explicit DesktopAreas(platform::Backend& backend)
      : accessibility(platform::createAccessibility(backend)),
        windowList(platform::createWindowList(backend)),
        workspace(platform::createWorkspace(backend)),
        screen(platform::createScreen(backend)) {}
  glintscope::Desktop desktop() { return {*accessibility, *windowList, *workspace, *screen}; }

  std::unique_ptr<platform::Accessibility> accessibility;
  std::unique_ptr<platform::WindowList> windowList;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::Screen> screen;
};

}  // namespace

int main(int argc, char** argv) try {
  kestrune::openClosedStandardStreams();
  std::vector<std::string> args(argv, argv + argc);
  glintscope::Mode mode = glintscope::chooseMode(args);
  if (mode == glintscope::Mode::daemon) {
    RunLoop loop;
    platform::RunLoopDispatcher mainThread(loop);
    auto backend = platform::openBackend(&mainThread);
    DesktopAreas areas(*backend);
    return glintscope::runDaemon(areas.desktop(), loop, mainThread);
  }
  auto backend = platform::openBackend(nullptr);
  DesktopAreas areas(*backend);
  glintscope::Desktop desktop = areas.desktop();
  writeLine(glintscope::oneShotLine(mode, desktop));
  return 0;
} catch (const kestrune::platform::PlatformError& error) {
  return kestrune::platform::reportPlatformFailure(error);
}
