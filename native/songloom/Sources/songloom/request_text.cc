#include "native/songloom/Sources/songloom/request_text.h"

namespace kestrune::songloom {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `skip` set to the
// length of the maximal subpart to replace.
std::size_t validLength(std::string_view s, std::size_t i, std::size_t& skip) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  skip = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char b = byte(i + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    skip = k + 1;
  }
  return need + 1;
}

// Where the run of well-formed sequences from `i` ends, with `skip` set as
// validLength sets it for the sequence there.
std::size_t validRunEnd(std::string_view s, std::size_t i, std::size_t& skip) {
  while (i < s.size()) {
    std::size_t n = validLength(s, i, skip);
    if (n == 0) break;
    i += n;
  }
  return i;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Valid text is copied a run at a time: nearly every line is nothing but.
    std::size_t skip = 0;
    std::size_t end = validRunEnd(bytes, i, skip);
    out.append(bytes.substr(i, end - i));
    if (end == bytes.size()) break;
    out.append(kReplacement);
    i = end + skip;
  }
  return out;
}

void toRequestText(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t skip = 0;
  if (validRunEnd(line, 0, skip) != line.size()) line = decodeUtf8Lossy(line);
}

std::string requestText(std::string_view rawLine) {
  std::string text(rawLine);
  toRequestText(text);
  return text;
}

}  // namespace kestrune::songloom
