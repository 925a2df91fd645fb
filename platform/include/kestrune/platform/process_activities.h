// Process activities (NSProcessInfo beginActivityWithOptions:reason: and
// endActivity:), which keep the system from idling the process while held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestrune::platform {

// NSActivityOptions values used here.
inline constexpr std::uint64_t kActivityUserInitiated = 0x00FFFFFFull;
inline constexpr std::uint64_t kActivityUserInitiatedAllowingIdleSystemSleep = 0x00EFFFFFull;

// The token of a running activity; only ProcessActivities::end ends it.
class ActivityToken {
 public:
  virtual ~ActivityToken() = default;
};

class ProcessActivities {
 public:
  virtual ~ProcessActivities() = default;
  // Null when the system gives no token.
  virtual std::shared_ptr<ActivityToken> begin(std::uint64_t options,
                                               const std::string& reason) = 0;
  virtual void end(const std::shared_ptr<ActivityToken>& token) = 0;
};

}  // namespace kestrune::platform
