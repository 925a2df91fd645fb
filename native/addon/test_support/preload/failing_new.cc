// Preloaded into a test's child node (LD_PRELOAD, ahead of the sanitizer's
// runtime), it fails operator new in two ways, handing every other request
// to the allocator that follows (the sanitizer's, or the C++ runtime's):
//
// - by size: every request of at least KESTRUNE_FAIL_NEW_FROM bytes throws
//   std::bad_alloc;
// - by count: once armed through kestruneFailNthNew(n) (the test-support
//   addon's failNthAllocation), the n-th request made from then on by the
//   code of a shared object named in KESTRUNE_FAIL_NEW_IN (file names,
//   colon-separated) throws std::bad_alloc, once. Requests by node's own
//   code are neither counted nor failed: node does not survive a failed
//   allocation, and the point is how our code does.
//
// The addons' tests meet an allocation failure this way because
// AddressSanitizer gives none of its own: its operator new never throws (a
// failed allocation is a fatal report), and its shadow memory does not fit
// under an address-space cap (ulimit -v).
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Requests left until the one that fails; 0: not armed.
std::atomic<std::uint64_t> gCountdown{0};
std::atomic<std::uint64_t> gCounted{0};

// Whether `path`'s file name is one of the colon-separated `names`. Nothing
// here may allocate: it runs inside operator new.
bool listed(const char* names, const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* file = slash != nullptr ? slash + 1 : path;
  std::size_t length = std::strlen(file);
  for (const char* name = names; *name != '\0';) {
    const char* end = std::strchr(name, ':');
    std::size_t size = end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name);
    if (size == length && std::strncmp(name, file, size) == 0) return true;
    if (end == nullptr) break;
    name = end + 1;
  }
  return false;
}

bool fromListedCode(void* caller) {
  static const char* const kNames = std::getenv("KESTRUNE_FAIL_NEW_IN");
  Dl_info info{};
  return kNames != nullptr && dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
         listed(kNames, info.dli_fname);
}

// True when this request is the armed one.
bool failsByCount(void* caller) {
  if (gCountdown.load(std::memory_order_relaxed) == 0 || !fromListedCode(caller)) return false;
  gCounted.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t left = gCountdown.load(std::memory_order_relaxed);
  while (left != 0 && !gCountdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

void* allocate(NewFunction next, std::size_t size, void* caller) {
  std::size_t from = failingFrom();
  if (next == nullptr || (from != 0 && size >= from) || failsByCount(caller)) {
    throw std::bad_alloc();
  }
  return next(size);
}

}  // namespace

// Arms the count (0 disarms); returns the requests counted since the last
// call, up to the one that failed.
extern "C" __attribute__((visibility("default"))) std::uint64_t kestruneFailNthNew(
    std::uint64_t nth) {
  std::uint64_t counted = gCounted.exchange(0);
  gCountdown.store(nth);
  return counted;
}

void* operator new(std::size_t size) {
  static const auto kNext = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, "_Znwm"));
  return allocate(kNext, size, __builtin_return_address(0));
}

void* operator new[](std::size_t size) {
  static const auto kNext = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, "_Znam"));
  return allocate(kNext, size, __builtin_return_address(0));
}
