// A failure the platform raises in the middle of an operation (an Objective-C
// exception on macOS, where a backend converts it at its boundary). Callers
// that must survive it catch this type; anything else is a programming error.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrune::platform {

class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason),
        name_(std::move(name)),
        reason_(std::move(reason)) {}

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace kestrune::platform
