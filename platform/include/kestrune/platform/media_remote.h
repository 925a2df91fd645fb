// The system's private media-remote service, which programs load at run time
// by path and symbol. Either step may fail; a caller treats that as "not
// available" and takes another path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

class MediaRemoteLoader {
 public:
  using Handle = std::uintptr_t;  // 0: the library could not be loaded
  // The service's send-command entry point: command number, options (null).
  using SendCommand = std::function<void(std::uint32_t command, const void* options)>;

  virtual ~MediaRemoteLoader() = default;

  virtual Handle open(const std::string& path, int mode) = 0;
  // Empty when the library has no such symbol.
  virtual SendCommand lookupSendCommand(Handle library, const std::string& symbol) = 0;
  virtual void close(Handle library) = 0;
};

std::unique_ptr<MediaRemoteLoader> createMediaRemoteLoader(Backend& backend);

}  // namespace kestrune::platform
