#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/backend.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/run_loop.h"
#include "kestrune/support/standard_streams.h"
#include "windowtext/server.h"

int main() try {
  kestrune::openClosedStandardStreams();
  using namespace kestrune;
  RunLoop loop;
  platform::RunLoopDispatcher mainThread(loop);
  auto backend = platform::openBackend(&mainThread);
  auto workspace = platform::createWorkspace(*backend);
  auto accessibility = platform::createAccessibility(*backend);
  return panescribe::runPanescribe(loop, panescribe::Desktop{*workspace, *accessibility});
} catch (const kestrune::platform::PlatformError& error) {
  return kestrune::platform::reportPlatformFailure(error);
}
