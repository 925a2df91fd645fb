// The native window handle the host hands to the window functions: a Buffer
// (or any typed array or DataView) whose first 8 bytes hold the address of
// one of its views, in the machine's byte order.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kestrune/platform/views.h"

namespace kestrune::lumenframe {

// Whether the value passes as a handle at all (napi_is_buffer, which also
// takes typed arrays and DataViews).
bool isHandle(napi_env env, napi_value value);

// The address at the start of the handle's bytes; nothing when the value is
// not a handle or holds fewer than 8 bytes. Read with memcpy: the bytes need
// not be aligned.
std::optional<std::uintptr_t> handleAddress(napi_env env, napi_value value);
std::optional<std::uintptr_t> handleAddress(std::span<const std::byte> bytes);

// The live view at the handle's address: null for a short handle, a zero
// address, or an address no live view has.
std::shared_ptr<platform::View> viewFromHandle(napi_env env, napi_value value,
                                               platform::WindowSystem& windows);

}  // namespace kestrune::lumenframe
