// An addon's life inside the host. Every Kestrune addon runs on the host's
// main thread only: the entry (module_entry.h) refuses any other environment
// before it touches the platform, then makes the addon's instance, the
// environment's instance data, which owns the platform attachment and the
// addon's module state. Nothing lives in static storage: a reference
// released from a static destructor would touch an environment that is gone.
//
// Teardown: the host's 'exit' while the process is exiting (and, failing
// that, the environment's clean-up) marks the instance as ending before any
// queued work can run again. From then on queued work is dropped and no
// JavaScript is called.
#pragma once

#include <node_api.h>

#include <functional>
#include <memory>
#include <string>

#include "kestrune/platform/addon_platform.h"

namespace kestrune::addon {

class AddonInstance {
 public:
  AddonInstance(std::string name, std::unique_ptr<platform::AddonPlatform> platform);
  AddonInstance(const AddonInstance&) = delete;
  AddonInstance& operator=(const AddonInstance&) = delete;

  const std::string& name() const { return name_; }
  // Valid until the environment's clean-up.
  platform::AddonPlatform& platform() { return *platform_; }

  // The module state, released first in the environment's clean-up (while
  // the platform is still attached).
  void setState(std::shared_ptr<void> state) { state_ = std::move(state); }
  void* state() const { return state_.get(); }

  bool ending() const { return ending_; }
  bool released() const { return platform_ == nullptr; }
  // The host is going away: queued work is dropped, none runs any more.
  void beginEnding();
  // The environment's clean-up: the state, then the platform.
  void release();

 private:
  std::string name_;
  std::unique_ptr<platform::AddonPlatform> platform_;
  std::shared_ptr<void> state_;
  bool ending_ = false;
};

// The instance of the addon in this environment; null once it is released.
AddonInstance* addonInstance(napi_env env);
// The addon's module state (of the type its entry gave setState); null before
// the entry set it and after the clean-up.
template <typename T>
T* moduleState(napi_env env) {
  AddonInstance* instance = addonInstance(env);
  return instance != nullptr ? static_cast<T*>(instance->state()) : nullptr;
}
// True once the host has begun to go away, or when JavaScript can no longer
// run in the environment: nothing may call into JavaScript then.
bool environmentEnding(napi_env env);

// Runs `work` once, in the environment's clean-up.
void addEnvCleanup(napi_env env, std::function<void()> work);

// A strong reference to a JavaScript function; released by reset() or when
// destroyed (which must happen while the environment is alive).
class FunctionRef {
 public:
  FunctionRef() = default;
  FunctionRef(napi_env env, napi_value function);
  ~FunctionRef() { reset(); }
  FunctionRef(FunctionRef&& other) noexcept;
  FunctionRef& operator=(FunctionRef&& other) noexcept;
  FunctionRef(const FunctionRef&) = delete;
  FunctionRef& operator=(const FunctionRef&) = delete;

  void reset();
  explicit operator bool() const { return ref_ != nullptr; }
  napi_env env() const { return env_; }
  napi_ref ref() const { return ref_; }

 private:
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

}  // namespace kestrune::addon
