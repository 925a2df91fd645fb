// Request bytes as the long-lived programs receive them: split into lines,
// each parsed under the strict rules and, when it is an object, encoded again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrune/support/json.h"
#include "kestrune/support/request_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestrune::LineOptions options;
  options.maxLineBytes = 1 << 16;
  kestrune::LineSplitter splitter(options, [](std::string line) {
    auto parsed = kestrune::parseJsonObject(line);
    if (parsed.value) {
      auto encoded = kestrune::encodeJson(*parsed.value);
      // Whatever was accepted must encode, and read back the same.
      if (!encoded) __builtin_trap();
      auto again = kestrune::parseJsonObject(*encoded);
      if (!again.value || *again.value != *parsed.value) __builtin_trap();
    }
  });
  splitter.feed(bytes);
  splitter.finish();
  return 0;
}
