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

  // The same bytes under a tiny line limit, blank lines (spaces only) dropped
  // as they go by: no kept line is blank or longer than the limit.
  kestrune::LineOptions tiny;
  tiny.maxLineBytes = 8;
  tiny.isBlank = [](std::string_view piece) { return piece.find_first_not_of(' ') == piece.npos; };
  kestrune::LineSplitter small(tiny, [](std::string line) {
    if (line.size() > 8 || line.find_first_not_of(' ') == line.npos) __builtin_trap();
  });
  // In two reads cut at an arbitrary byte, which may fall inside a character.
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  small.feed(bytes.substr(0, cut));
  small.feed(bytes.substr(cut));
  small.finish();
  return 0;
}
