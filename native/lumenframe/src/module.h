// lumenframe's module: what every feature's functions share (the environment
// and the platform). The exported functions and the features' clean-ups are
// listed in exports.h; addon.cc holds the one table of their names.
#pragma once

#include <node_api.h>

#include <memory>
#include <string_view>

#include "kestrune/addon/environment.h"
#include "kestrune/platform/addon_platform.h"
#include "kestrune/platform/appkit.h"

namespace kestrune::lumenframe {

struct DropState;
struct GlassState;
struct ServiceState;

// What the loaded module works with: the environment's instance data, valid
// from load until the environment's clean-up, and only on the JavaScript
// thread. Each feature keeps its state here (made on first use, released by
// the feature's clean-up in exports.h); what the platform calls back holds a
// weak reference to its feature's state, so nothing reaches a released one.
struct Module {
  napi_env env;
  platform::AddonPlatform& platform;
  platform::AppKitServices appkit;
  std::shared_ptr<DropState> drop;
  std::shared_ptr<GlassState> glass;
  std::shared_ptr<ServiceState> services;
};

// The module of this environment, or null before the load and after the clean-up.
inline Module* moduleOf(napi_env env) { return addon::moduleState<Module>(env); }

// Sets up the module (attaches the platform, registers the clean-up) and
// defines the exported functions. Throws std::runtime_error when the platform
// cannot start.
napi_value initLumenframe(napi_env env, napi_value exports, addon::AddonInstance& instance);

// Writes one "[lumenframe] " diagnostic line to standard error.
void diagnostic(std::string_view line);

}  // namespace kestrune::lumenframe
