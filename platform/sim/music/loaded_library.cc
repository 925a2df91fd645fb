#include "platform/sim/music/loaded_library.h"

#include <dlfcn.h>

#include <utility>

#include "kestrune/platform/platform_error.h"

namespace kestrune::sim {

namespace {

std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "no reason given";
}

}  // namespace

LoadedLibrary::LoadedLibrary(std::string soname)
    : soname_(std::move(soname)), handle_(::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr)
    throw platform::PlatformError("cannot load " + soname_ + ": " + loaderReason());
}

void* LoadedLibrary::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr)
    throw platform::PlatformError(soname_ + " has no " + name + ": " + loaderReason());
  return address;
}

}  // namespace kestrune::sim
