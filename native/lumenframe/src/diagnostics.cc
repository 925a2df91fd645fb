// lumenframe's diagnostic lines on standard error.
#include <cstdio>
#include <string>
#include <string_view>

#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {

void diagnostic(std::string_view line) {
  std::string text = "[lumenframe] ";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kestrune::lumenframe
