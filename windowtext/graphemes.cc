#include "windowtext/graphemes.h"

#include <utf8proc.h>

namespace kestrune::panescribe {

namespace {

constexpr std::int32_t kReplacement = 0xFFFD;

std::size_t utf16Length(std::int32_t codePoint) { return codePoint > 0xFFFF ? 2 : 1; }

}  // namespace

std::int32_t GraphemeCursor::decode(std::size_t at, std::size_t* length) const {
  utf8proc_int32_t codePoint = 0;
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text_.data() + at);
  utf8proc_ssize_t used =
      utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text_.size() - at), &codePoint);
  if (used <= 0) {
    *length = 1;
    return kReplacement;
  }
  *length = static_cast<std::size_t>(used);
  return codePoint;
}

std::size_t GraphemeCursor::advance() {
  if (atEnd()) return 0;
  // Between two ASCII characters there is always a boundary, except inside
  // CR LF; no state carries over such a boundary.
  unsigned char first = static_cast<unsigned char>(text_[position_]);
  if (first < 0x80 &&
      (position_ + 1 == text_.size() || static_cast<unsigned char>(text_[position_ + 1]) < 0x80)) {
    state_ = 0;
    if (first == '\r' && position_ + 1 < text_.size() && text_[position_ + 1] == '\n') {
      position_ += 2;
      return 2;
    }
    position_ += 1;
    return 1;
  }
  std::size_t length = 0;
  std::int32_t previous = decode(position_, &length);
  position_ += length;
  std::size_t units = utf16Length(previous);
  while (!atEnd()) {
    std::int32_t next = decode(position_, &length);
    if (utf8proc_grapheme_break_stateful(previous, next, &state_)) break;
    position_ += length;
    units += utf16Length(next);
    previous = next;
  }
  return units;
}

std::int64_t countGraphemes(std::string_view text) {
  GraphemeCursor cursor(text);
  std::int64_t count = 0;
  while (!cursor.atEnd()) {
    cursor.advance();
    ++count;
  }
  return count;
}

std::size_t graphemePrefixBytes(std::string_view text, std::int64_t count) {
  GraphemeCursor cursor(text);
  for (std::int64_t i = 0; i < count && !cursor.atEnd(); ++i) cursor.advance();
  return cursor.position();
}

std::string_view firstGraphemes(std::string_view text, std::int64_t count) {
  return text.substr(0, graphemePrefixBytes(text, count));
}

std::string_view lastGraphemes(std::string_view text, std::int64_t total, std::int64_t count) {
  if (count <= 0) return text.substr(text.size());
  if (count >= total) return text;
  return text.substr(graphemePrefixBytes(text, total - count));
}

std::int64_t graphemeOffsetForUtf16(std::string_view text, std::int64_t utf16Offset) {
  if (utf16Offset <= 0) return utf16Offset;
  GraphemeCursor cursor(text);
  std::int64_t units = 0;
  std::int64_t clusters = 0;
  while (!cursor.atEnd()) {
    std::int64_t next = units + static_cast<std::int64_t>(cursor.advance());
    if (next > utf16Offset) return clusters;
    units = next;
    ++clusters;
  }
  return clusters + (utf16Offset - units);
}

bool isWhitespaceOrNewline(std::int32_t codePoint) {
  if (codePoint == 0x09 || (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85) {
    return true;
  }
  if (codePoint < 0 || codePoint > 0x10FFFF) return false;
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

namespace {

// Length of the white-space code point starting at `at`, or 0.
std::size_t whitespaceAt(std::string_view text, std::size_t at) {
  utf8proc_int32_t codePoint = 0;
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
  utf8proc_ssize_t used =
      utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &codePoint);
  if (used <= 0 || !isWhitespaceOrNewline(codePoint)) return 0;
  return static_cast<std::size_t>(used);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = whitespaceAt(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Back up to the lead byte of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && isContinuationByte(text[start])) --start;
    std::size_t length = whitespaceAt(text.substr(0, end), start);
    if (length == 0 || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kestrune::panescribe
