// Writes a synthetic desktop world to standard output, for trying programs
// on large desktops by hand:
//   synthetic_world [windows [elementsPerWindow [fanout [textElements [textBytes [chainDepth]]]]]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/synthetic_world.h"

int main(int argc, char** argv) {
  kestrune::testing::SyntheticDesktopOptions options;
  auto arg = [&](int i, long fallback) {
    if (argc <= i) return fallback;
    char* end = nullptr;
    long v = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || v < 0 || v > 10000000) {
      std::fprintf(stderr, "synthetic_world: not a count: %s\n", argv[i]);
      std::exit(2);
    }
    return v;
  };
  options.windows = static_cast<int>(arg(1, options.windows));
  options.elementsPerWindow = static_cast<int>(arg(2, options.elementsPerWindow));
  options.fanout = static_cast<int>(arg(3, options.fanout));
  options.textElements = static_cast<int>(arg(4, options.textElements));
  options.textBytes = static_cast<std::size_t>(arg(5, 0));
  options.chainDepth = static_cast<int>(arg(6, options.chainDepth));
  std::string text = kestrune::testing::syntheticDesktop(options).dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
