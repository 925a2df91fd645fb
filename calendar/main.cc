#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/chronolet.h"
#include "kestrune/platform/backend.h"
#include "kestrune/platform/event_store.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/platform/process_info.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/json_line.h"
#include "kestrune/support/run_loop.h"
#include "kestrune/support/standard_streams.h"

int main(int argc, char** argv) try {
  kestrune::openClosedStandardStreams();
  using namespace kestrune;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  RunLoop loop;
  platform::RunLoopDispatcher mainThread(loop);
  auto backend = platform::openBackend(&mainThread);
  auto processInfo = platform::createProcessInfo(*backend);
  auto eventStores = platform::createEventStores(*backend);
  auto answer = chronolet::runChronolet(arguments, *eventStores, *processInfo, loop);
  writeLine(chronolet::answerLine(answer));
  // An access answer may still be on its way on the store's thread; nothing
  // of it matters once the line is out.
  std::exit(0);
} catch (const kestrune::platform::PlatformError& error) {
  std::exit(kestrune::platform::reportPlatformFailure(error));
}
