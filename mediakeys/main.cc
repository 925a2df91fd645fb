#include <cstdio>
#include <string>
#include <vector>

#include "kestrune/platform/platform.h"
#include "playpulse.h"

int main(int argc, char** argv) try {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto platform = kestrune::platform::createPlatform(nullptr, kestrune::platform::kMediaKeyAreas);
  auto outcome =
      kestrune::playpulse::runPlaypulse(args, *platform->mediaRemote, *platform->hidEvents);
  std::fputs(outcome.out.c_str(), stdout);
  std::fputs(outcome.err.c_str(), stderr);
  return outcome.exitStatus;
} catch (const kestrune::platform::PlatformError& error) {
  return kestrune::platform::reportPlatformFailure(error);
}
