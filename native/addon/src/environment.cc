#include "kestrune/addon/environment.h"

#include <uv.h>

#include <stdexcept>

namespace kestrune::addon {

void addEnvCleanup(napi_env env, std::function<void()> work) {
  auto* kept = new std::function<void()>(std::move(work));
  auto run = [](void* data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    delete work;
  };
  if (napi_add_env_cleanup_hook(env, run, kept) != napi_ok) {
    delete kept;
    throw std::runtime_error("cannot register the addon's clean-up");
  }
}

platform::AddonPlatform& attachPlatform(napi_env env) {
  uv_loop_t* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) {
    throw std::runtime_error("the host has no event loop for the addon");
  }
  return ownUntilCleanup(env, platform::attachAddonPlatform(platform::AddonHost{loop}));
}

FunctionRef::FunctionRef(napi_env env, napi_value function) : env_(env) {
  if (napi_create_reference(env, function, 1, &ref_) != napi_ok) ref_ = nullptr;
}

FunctionRef::FunctionRef(FunctionRef&& other) noexcept : env_(other.env_), ref_(other.ref_) {
  other.ref_ = nullptr;
}

FunctionRef& FunctionRef::operator=(FunctionRef&& other) noexcept {
  if (this != &other) {
    reset();
    env_ = other.env_;
    ref_ = other.ref_;
    other.ref_ = nullptr;
  }
  return *this;
}

void FunctionRef::reset() {
  if (ref_ == nullptr) return;
  napi_ref released = ref_;
  ref_ = nullptr;
  napi_delete_reference(env_, released);
}

}  // namespace kestrune::addon
