#include "kestrune/support/percent_encoding.h"

namespace kestrune {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape that starts at `at`; nothing when no whole escape
// starts there.
std::optional<char> escapeAt(std::string_view text, std::size_t at) {
  if (text[at] != '%' || at + 2 >= text.size()) return std::nullopt;
  int high = hexValue(text[at + 1]);
  int low = hexValue(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

// False at the first malformed escape when `strict`; otherwise such an
// escape is copied as it stands.
bool decodeInto(std::string_view encoded, bool strict, std::string& out) {
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (std::optional<char> byte = escapeAt(encoded, i)) {
      out.push_back(*byte);
      i += 2;
    } else if (strict && encoded[i] == '%') {
      return false;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return true;
}

}  // namespace

bool isUnreservedUrlChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string percentEncode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreservedUrlChar(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 0x0F]};
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view encoded) {
  std::string out;
  if (!decodeInto(encoded, true, out)) return std::nullopt;
  return out;
}

std::string percentDecodeLenient(std::string_view encoded) {
  std::string out;
  decodeInto(encoded, false, out);
  return out;
}

}  // namespace kestrune
