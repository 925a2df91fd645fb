// Haptic feedback on the trackpad (NSHapticFeedbackManager).
#pragma once

#include <memory>

namespace kestrune::platform {

// NSHapticFeedbackPattern.
enum class HapticPattern { generic = 0, alignment = 1, levelChange = 2 };
// NSHapticFeedbackPerformanceTime.
enum class HapticPerformanceTime { defaultTime = 0, now = 1, drawCompleted = 2 };

class HapticPerformer {
 public:
  virtual ~HapticPerformer() = default;
  virtual void performFeedbackPattern(HapticPattern pattern, HapticPerformanceTime time) = 0;
};

class Haptics {
 public:
  virtual ~Haptics() = default;
  // The system's default performer; null on a Mac without one.
  virtual std::shared_ptr<HapticPerformer> defaultPerformer() = 0;
};

}  // namespace kestrune::platform
