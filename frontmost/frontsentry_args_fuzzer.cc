// The process-id argument of "activate" comes straight from the host's
// command line: parsePid must accept exactly the signed 32-bit decimals and
// agree with a plain reference reading of them.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontmost/values.h"

namespace {

std::optional<std::int32_t> referencePid(const std::string& text) {
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // argv never holds one
  auto parsed = kestrune::frontsentry::parsePid(text);
  if (parsed != referencePid(text)) std::abort();
  return 0;
}
