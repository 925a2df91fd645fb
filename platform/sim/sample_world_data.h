#pragma once

#include <string_view>
#include <vector>

namespace kestrune::sim {

// The fragments of the built-in sample world, one JSON object each.
const std::vector<std::string_view>& sampleWorldFragments();

}  // namespace kestrune::sim
