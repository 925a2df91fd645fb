// The stand-in's failure line: its prefix says which backend failed.
#include "kestrune/platform/platform_error.h"

#include <cstdio>

namespace kestrune::platform {

int reportPlatformFailure(const PlatformError& error) {
  std::fprintf(stderr, "kestrune-sim: %s\n", error.what());
  std::fflush(stderr);
  return kPlatformFailureStatus;
}

}  // namespace kestrune::platform
