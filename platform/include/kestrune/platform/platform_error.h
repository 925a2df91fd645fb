// A platform backend that cannot do its work at all (the stand-in's world
// file is unreadable, its calendar store cannot be opened) throws
// PlatformError. Platform code never ends the process: a program's main turns
// the error into its failure line and status, an addon into a JavaScript
// Error.
#pragma once

#include <stdexcept>

namespace kestrune::platform {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The status a program ends with after a platform failure.
inline constexpr int kPlatformFailureStatus = 70;

// What a program's main does with a platform failure: writes the backend's
// failure line on standard error (the stand-in's is "kestrune-sim: <what>")
// and returns kPlatformFailureStatus for main to end with. Defined by the
// backend.
int reportPlatformFailure(const PlatformError& error);

}  // namespace kestrune::platform
