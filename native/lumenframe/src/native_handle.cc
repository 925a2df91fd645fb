#include "native/lumenframe/src/native_handle.h"

#include <cstring>

namespace kestrune::lumenframe {

bool isHandle(napi_env env, napi_value value) {
  bool buffer = false;
  return value != nullptr && napi_is_buffer(env, value, &buffer) == napi_ok && buffer;
}

namespace {

// The bytes of any ArrayBuffer view, by its own kind.
std::optional<std::span<const std::byte>> viewBytes(napi_env env, napi_value value) {
  void* data = nullptr;
  std::size_t length = 0;
  bool is = false;
  if (napi_is_typedarray(env, value, &is) == napi_ok && is) {
    napi_typedarray_type type;
    std::size_t elements = 0;
    napi_value arrayBuffer;
    std::size_t offset = 0;
    if (napi_get_typedarray_info(env, value, &type, &elements, &data, &arrayBuffer, &offset) !=
        napi_ok) {
      return std::nullopt;
    }
    static constexpr std::size_t kElementSize[] = {1, 1, 1, 2, 2, 4, 4, 4, 8, 8, 8};
    std::size_t index = static_cast<std::size_t>(type);
    length = elements * (index < std::size(kElementSize) ? kElementSize[index] : 1);
  } else if (napi_is_dataview(env, value, &is) == napi_ok && is) {
    napi_value arrayBuffer;
    std::size_t offset = 0;
    if (napi_get_dataview_info(env, value, &length, &data, &arrayBuffer, &offset) != napi_ok)
      return std::nullopt;
  } else if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) {
    return std::nullopt;
  }
  if (length == 0 || data == nullptr) return std::span<const std::byte>();
  return std::span<const std::byte>(static_cast<const std::byte*>(data), length);
}

}  // namespace

std::optional<std::uintptr_t> handleAddress(std::span<const std::byte> bytes) {
  std::uint64_t address = 0;
  if (bytes.size() < sizeof(address)) return std::nullopt;
  std::memcpy(&address, bytes.data(), sizeof(address));
  return static_cast<std::uintptr_t>(address);
}

std::optional<std::uintptr_t> handleAddress(napi_env env, napi_value value) {
  if (!isHandle(env, value)) return std::nullopt;
  auto bytes = viewBytes(env, value);
  if (!bytes) return std::nullopt;
  return handleAddress(*bytes);
}

std::shared_ptr<platform::View> viewFromHandle(napi_env env, napi_value value,
                                               platform::WindowSystem& windows) {
  auto address = handleAddress(env, value);
  if (!address || *address == 0) return nullptr;
  return windows.viewAtAddress(*address);
}

}  // namespace kestrune::lumenframe
