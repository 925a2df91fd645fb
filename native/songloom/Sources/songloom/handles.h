// Opaque names the host gets for items and pages: the upper-case text of a
// random (version 4) UUID, 36 characters in 8-4-4-4-12 hexadecimal groups.
#pragma once

#include <string>

namespace kestrune::songloom {

std::string newHandle();

}  // namespace kestrune::songloom
