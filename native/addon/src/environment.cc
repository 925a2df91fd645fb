#include "kestrune/addon/environment.h"

#include <stdexcept>

namespace kestrune::addon {

AddonInstance::AddonInstance(std::string name, std::unique_ptr<platform::AddonPlatform> platform)
    : name_(std::move(name)), platform_(std::move(platform)) {}

void AddonInstance::beginEnding() {
  if (ending_) return;
  ending_ = true;
  if (platform_) platform_->hostEnding();
}

void AddonInstance::release() {
  beginEnding();
  state_.reset();
  platform_.reset();
}

AddonInstance* addonInstance(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok || data == nullptr) return nullptr;
  auto* instance = static_cast<std::shared_ptr<AddonInstance>*>(data)->get();
  return instance->released() ? nullptr : instance;
}

bool environmentEnding(napi_env env) {
  AddonInstance* instance = addonInstance(env);
  if (instance == nullptr || instance->ending()) return true;
  // The host may have taken our 'exit' listener away. Node-API refuses a
  // call that could run JavaScript once the environment has stopped it, so
  // a harmless one of them tells whether JavaScript can still run. (It also
  // refuses while an exception is pending, which says nothing about the
  // environment: the caller's own path deals with that.)
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return false;
  napi_value undefined = nullptr;
  bool same = false;
  if (napi_get_undefined(env, &undefined) == napi_ok &&
      napi_strict_equals(env, undefined, undefined, &same) == napi_ok) {
    return false;
  }
  instance->beginEnding();
  return true;
}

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
