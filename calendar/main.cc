#include <cstdlib>
#include <string>
#include <vector>

#include "chronolet.h"
#include "kestrune/platform/platform.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/json_line.h"
#include "kestrune/support/run_loop.h"

int main(int argc, char** argv) try {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  kestrune::RunLoop loop;
  kestrune::platform::RunLoopDispatcher mainThread(loop);
  auto platform =
      kestrune::platform::createPlatform(&mainThread, kestrune::platform::kCalendarAreas);
  platform->eventStores = kestrune::platform::createEventStores(*platform);
  auto answer = kestrune::chronolet::runChronolet(arguments, *platform->eventStores,
                                                  *platform->processInfo, loop);
  kestrune::writeLine(kestrune::chronolet::answerLine(answer));
  // An access answer may still be on its way on the store's thread; nothing
  // of it matters once the line is out.
  std::exit(0);
} catch (const kestrune::platform::PlatformError& error) {
  std::exit(kestrune::platform::reportPlatformFailure(error));
}
