#include "kestrune/platform/platform.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/run_loop.h"
#include "server.h"

int main() try {
  kestrune::RunLoop loop;
  kestrune::platform::RunLoopDispatcher mainThread(loop);
  auto platform =
      kestrune::platform::createPlatform(&mainThread, kestrune::platform::kDesktopAreas);
  kestrune::windowtext::Desktop desktop{*platform->workspace, *platform->accessibility};
  return kestrune::windowtext::runPanescribe(loop, desktop);
} catch (const kestrune::platform::PlatformError& error) {
  return kestrune::platform::reportPlatformFailure(error);
}
