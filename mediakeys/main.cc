#include <cstdio>
#include <string>
#include <vector>

#include "kestrune/platform/backend.h"
#include "kestrune/platform/hid_events.h"
#include "kestrune/platform/media_remote.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/support/standard_streams.h"
#include "mediakeys/playpulse.h"

int main(int argc, char** argv) try {
  kestrune::openClosedStandardStreams();
  using namespace kestrune;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto backend = platform::openBackend(nullptr);
  auto mediaRemote = platform::createMediaRemoteLoader(*backend);
  auto hidEvents = platform::createHidEvents(*backend);
  auto outcome = playpulse::runPlaypulse(args, *mediaRemote, *hidEvents);
  std::fputs(outcome.out.c_str(), stdout);
  std::fputs(outcome.err.c_str(), stderr);
  return outcome.exitStatus;
} catch (const kestrune::platform::PlatformError& error) {
  return kestrune::platform::reportPlatformFailure(error);
}
