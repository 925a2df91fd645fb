// Facts about the running system that programs branch on.
#pragma once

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

}  // namespace kestrune::platform
