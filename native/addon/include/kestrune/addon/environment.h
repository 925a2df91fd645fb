// An addon's life inside one host environment. Module state is owned by the
// environment's clean-up, never by static storage: a reference released from
// a static destructor would touch an environment that is already gone.
//
// Order at load: attachPlatform() first, then the state's addEnvCleanup():
// clean-up runs in reverse, so the state goes while the platform is attached.
#pragma once

#include <node_api.h>

#include <functional>
#include <memory>

#include "kestrune/platform/addon_platform.h"

namespace kestrune::addon {

// Runs `work` once, in the environment's clean-up.
void addEnvCleanup(napi_env env, std::function<void()> work);

// Attaches the platform to this environment's event loop; the attachment is
// let go in the environment's clean-up, and the reference is valid until then.
// Throws std::runtime_error when the platform cannot start.
platform::AddonPlatform& attachPlatform(napi_env env);

// Owns an object for as long as the environment lives.
template <typename T>
T& ownUntilCleanup(napi_env env, std::unique_ptr<T> object) {
  T& kept = *object;
  auto shared = std::shared_ptr<T>(std::move(object));
  addEnvCleanup(env, [shared]() mutable { shared.reset(); });
  return kept;
}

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
