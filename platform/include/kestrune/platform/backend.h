// The platform backend of this build, as main (or an addon's entry) opens it
// once: each area's factory (createAccessibility, createHidEvents, ...; one
// in each area's header) builds that area on it. A program builds only the
// areas it uses, and links only their libraries. Component code receives the
// areas by reference and never sees the backend.
#pragma once

#include <memory>

#include "kestrune/platform/dispatcher.h"

namespace kestrune::platform {

// What every area of one backend shares (the stand-in: its world, its action
// log, the main-thread dispatcher). Opaque outside the backend; areas built
// on it keep what they need alive, so it may go before them.
class Backend {
 public:
  virtual ~Backend() = default;
};

// `mainThread` is where areas deliver notifications; programs without a main
// loop pass null, and then get none. Throws PlatformError when the backend
// cannot start (the stand-in's world file is unreadable, for instance).
std::unique_ptr<Backend> openBackend(MainDispatcher* mainThread);

}  // namespace kestrune::platform
