// The platform as an addon inside the host's process sees it. There is no run
// loop of our own: the host's event loop runs everything, and the addon
// attaches to it once per environment and lets go in the environment's
// clean-up. Areas are made from the attachment by their own factories
// (location.h: createLocationServices, ...).
#pragma once

#include <memory>

#include "kestrune/platform/dispatcher.h"

namespace kestrune::platform {

struct AddonHost {
  void* eventLoop = nullptr;  // the host's libuv loop (uv_loop_t*)
  // Delayed work runs on real time unless a test asks for the virtual clock
  // (the test-support addon does, before anything can be scheduled).
  bool virtualClock = false;
};

class AddonPlatform {
 public:
  virtual ~AddonPlatform() = default;  // lets go of the host's loop

  // The main thread's queue; its work runs on the host's JavaScript thread.
  virtual MainDispatcher& mainDispatcher() = 0;
  // The host's environment has begun to go away: work queued on the main
  // queue is dropped, and work posted from now on never runs, so nothing
  // reaches JavaScript that can no longer be called. Nothing the platform
  // holds keeps the host's loop alive from then on (a pending request will
  // never be answered, and the host may go on running without exiting).
  virtual void hostEnding() = 0;
};

// Throws std::runtime_error when the backend cannot start (the
// stand-in's world file is unreadable, or the loop is not the one already served). Never ends the
// process: the host must survive a failed load.
std::unique_ptr<AddonPlatform> attachAddonPlatform(const AddonHost& host);

}  // namespace kestrune::platform
