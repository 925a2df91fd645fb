// Facts about the running system that programs branch on.
#pragma once

#include <memory>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

struct OperatingSystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual bool isOperatingSystemAtLeast(OperatingSystemVersion version) const = 0;
};

std::unique_ptr<ProcessInfo> createProcessInfo(Backend& backend);

}  // namespace kestrune::platform
