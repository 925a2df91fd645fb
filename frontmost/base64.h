// Base64 of RFC 4648 section 4: the standard alphabet with "=" padding and no
// line breaks, as data URLs carry it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrune::frontsentry {

std::string base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace kestrune::frontsentry
