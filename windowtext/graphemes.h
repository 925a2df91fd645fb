// Text measured the way a user reads it: in extended grapheme clusters
// (an emoji with its modifiers, a letter with its combining marks, a flag
// made of two regional indicators each count as one character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::panescribe {

// Walks a UTF-8 string one cluster at a time. Bytes that are not valid UTF-8
// each stand alone as one cluster, so no input stops the walk.
class GraphemeCursor {
 public:
  explicit GraphemeCursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return position_ >= text_.size(); }
  // Byte offset of the start of the next cluster.
  std::size_t position() const { return position_; }
  // Moves past one cluster; returns the code points' UTF-16 length of it.
  std::size_t advance();

 private:
  // Decodes the code point at `at` (U+FFFD for a bad byte) and its length.
  std::int32_t decode(std::size_t at, std::size_t* length) const;

  std::string_view text_;
  std::size_t position_ = 0;
  std::int32_t state_ = 0;
};

std::int64_t countGraphemes(std::string_view text);

// Byte length of the first `count` clusters (all of text when it has fewer;
// none when count is not positive).
std::size_t graphemePrefixBytes(std::string_view text, std::int64_t count);

std::string_view firstGraphemes(std::string_view text, std::int64_t count);
// The last `count` clusters of a text known to hold `total` of them.
std::string_view lastGraphemes(std::string_view text, std::int64_t total, std::int64_t count);

// A character offset for an offset in UTF-16 code units, the unit in which
// the platform reports text ranges: the clusters wholly before that offset
// (an offset inside a cluster falls back to its start). An offset past the
// end keeps its distance beyond the end (one character per unit), and an
// offset before the start is returned unchanged.
std::int64_t graphemeOffsetForUtf16(std::string_view text, std::int64_t utf16Offset);

// White space and line separators: Unicode spaces (Zs), tab, line feed to
// carriage return, next line, and the line and paragraph separators.
bool isWhitespaceOrNewline(std::int32_t codePoint);

// text without white space and line separators at either end.
std::string_view trimWhitespace(std::string_view text);

}  // namespace kestrune::panescribe
