#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>

#include "kestrune/support/json.h"

namespace kestrune::testing {

// Checks that what a host read is whole JSON lines, the last one ended too;
// returns how many there are. A terminal's "\r\n" is a line feed the terminal
// wrote out its own way (a JSON line never holds a raw carriage return).
inline std::size_t expectWholeJsonLines(const std::string& out) {
  std::string fed;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\r' || i + 1 == out.size() || out[i + 1] != '\n') fed.push_back(out[i]);
  }
  EXPECT_TRUE(fed.empty() || fed.back() == '\n')
      << "ends with: ..." << fed.substr(fed.size() > 80 ? fed.size() - 80 : 0);
  std::istringstream lines(fed);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    if (!parseJsonObject(line).value) {
      ADD_FAILURE() << "line " << count << " is not a JSON object: " << line.substr(0, 120);
      break;
    }
  }
  return count;
}

}  // namespace kestrune::testing
