#include "kestrune/platform/platform.h"
#include "kestrune/support/run_loop.h"
#include "server.h"

int main() {
  kestrune::RunLoop loop;
  auto platform = kestrune::platform::createPlatform(&loop, kestrune::platform::kDesktopAreas);
  kestrune::windowtext::Desktop desktop{*platform->workspace, *platform->accessibility};
  return kestrune::windowtext::runPanescribe(loop, desktop);
}
