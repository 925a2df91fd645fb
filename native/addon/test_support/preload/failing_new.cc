// Preloaded into a test's child node (LD_PRELOAD, ahead of the sanitizer's
// runtime): operator new throws std::bad_alloc for every request of at least
// KESTRUNE_FAIL_NEW_FROM bytes and hands all others to the allocator that
// follows (the sanitizer's, or the C++ runtime's). The addons' tests meet an
// allocation failure this way because AddressSanitizer gives none of its own:
// its operator new never throws (a failed allocation is a fatal report), and
// its shadow memory does not fit under an address-space cap (ulimit -v).
#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

using NewFunction = void* (*)(std::size_t);

std::size_t failingFrom() {
  static const std::size_t kBytes = [] {
    const char* text = std::getenv("KESTRUNE_FAIL_NEW_FROM");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
  }();
  return kBytes;
}

void* allocate(NewFunction next, std::size_t size) {
  std::size_t from = failingFrom();
  if (next == nullptr || (from != 0 && size >= from)) throw std::bad_alloc();
  return next(size);
}

}  // namespace

void* operator new(std::size_t size) {
  static const auto kNext = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, "_Znwm"));
  return allocate(kNext, size);
}

void* operator new[](std::size_t size) {
  static const auto kNext = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, "_Znam"));
  return allocate(kNext, size);
}
