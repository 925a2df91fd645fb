#include "calendar/chronolet_text.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kestrune::chronolet {
namespace {

struct CodePoint {
  utf8proc_int32_t value;  // -1 for a byte that is not UTF-8
  std::size_t length;
};

CodePoint next(std::string_view text, std::size_t at) {
  utf8proc_int32_t value = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                            static_cast<utf8proc_ssize_t>(text.size() - at), &value);
  if (n <= 0) return {-1, 1};
  return {value, static_cast<std::size_t>(n)};
}

// Calls visit(offset) at the start of every character after the first;
// stops when visit returns false.
template <typename Visit>
void forEachBoundary(std::string_view text, Visit&& visit) {
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -2;
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = next(text, at);
    if (previous != -2) {
      bool breaks = previous < 0 || cp.value < 0 ||
                    utf8proc_grapheme_break_stateful(previous, cp.value, &state);
      if (breaks && !visit(at)) return;
    }
    previous = cp.value;
    at += cp.length;
  }
}

bool isWhitespaceOrNewline(utf8proc_int32_t c) {
  if (c < 0) return false;
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

void append(std::string& out, utf8proc_int32_t c) {
  utf8proc_uint8_t buffer[4];
  auto n = utf8proc_encode_char(c, buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// The two lower-case mappings that are not one character for one: the
// capital I with a dot above keeps its dot, and a capital sigma at the end
// of a word becomes a final sigma.
constexpr utf8proc_int32_t kCapitalDottedI = 0x0130;
constexpr utf8proc_int32_t kCapitalSigma = 0x03A3;

bool isCased(utf8proc_int32_t c) {
  if (c < 0) return false;
  auto category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LU ||
         category == UTF8PROC_CATEGORY_LT;
}

// Marks, format characters, modifiers and the apostrophes, full stops and
// colons that stand inside words.
bool isCaseIgnorable(utf8proc_int32_t c) {
  if (c < 0) return false;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  static const utf8proc_int32_t kInsideWords[] = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F,
                                                  0x05F4, 0x2018, 0x2019, 0x2024, 0x2027, 0xFE13,
                                                  0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
  return std::find(std::begin(kInsideWords), std::end(kInsideWords), c) != std::end(kInsideWords);
}

// Whether a cased letter comes next, past any case-ignorable characters.
bool casedLetterFollows(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    CodePoint cp = next(text, at);
    if (!isCaseIgnorable(cp.value)) return isCased(cp.value);
    at += cp.length;
  }
  return false;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t count = 1;
  forEachBoundary(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t limit) {
  if (limit == 0) return text.substr(0, 0);
  std::size_t seen = 1;
  std::size_t cut = text.size();
  forEachBoundary(text, [&](std::size_t at) {
    if (seen == limit) {
      cut = at;
      return false;
    }
    ++seen;
    return true;
  });
  return text.substr(0, cut);
}

std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool afterCased = false;  // a cased letter, then only case-ignorable characters
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = next(text, at);
    if (cp.value < 0) {
      out.append(text.substr(at, cp.length));
    } else if (cp.value == kCapitalDottedI) {
      out += "i\u0307";
    } else if (cp.value == kCapitalSigma) {
      bool final = afterCased && !casedLetterFollows(text, at + cp.length);
      out += final ? "\u03C2" : "\u03C3";
    } else {
      append(out, utf8proc_tolower(cp.value));
    }
    if (!isCaseIgnorable(cp.value)) afterCased = isCased(cp.value);
    at += cp.length;
  }
  return out;
}

namespace {

// Canonically composed (NFC). Only running out of memory fails on valid
// text; the text as it came is then the closest the comparison can come.
std::string composed(std::string valid) {
  utf8proc_uint8_t* mapped = nullptr;
  auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                        static_cast<utf8proc_ssize_t>(valid.size()), &mapped, options);
  if (n < 0) return valid;
  std::string out(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  std::free(mapped);
  return out;
}

}  // namespace

// Composed again after the lower-case mapping: a capital with no precomposed
// form (J and a caron) lower-cases to a letter that has one (U+01F0), which
// the same letter typed small is.
std::string composedLowercase(std::string_view text) {
  return composed(lowercased(composed(withReplacementCharacters(text))));
}

std::vector<std::string> splitAtWhitespace(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t pieceStart = 0;
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = next(text, at);
    if (isWhitespaceOrNewline(cp.value)) {
      if (at > pieceStart) pieces.emplace_back(text.substr(pieceStart, at - pieceStart));
      pieceStart = at + cp.length;
    }
    at += cp.length;
  }
  if (text.size() > pieceStart) pieces.emplace_back(text.substr(pieceStart));
  return pieces;
}

std::optional<std::string> findMeetingLink(std::string_view text) {
  // The scheme is found by RE2 (linear in the text, whatever the notes
  // hold); the address then runs up to the first white space of this file's
  // one rule, angle bracket, quotation mark, apostrophe or closing bracket.
  static const RE2 kScheme("(?i)(https?://)");
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece scheme;
  while (RE2::FindAndConsume(&rest, kScheme, &scheme)) {
    std::size_t begin = static_cast<std::size_t>(scheme.data() - text.data());
    std::size_t at = begin + scheme.size();
    while (at < text.size()) {
      CodePoint cp = next(text, at);
      if (isWhitespaceOrNewline(cp.value) ||
          (cp.value >= 0 && cp.value < 0x80 && std::strchr("<>\"')]", static_cast<int>(cp.value)) &&
           cp.value != 0)) {
        break;
      }
      at += cp.length;
    }
    if (at > begin + scheme.size()) return std::string(text.substr(begin, at - begin));
  }
  return std::nullopt;
}

std::string withReplacementCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = next(text, at);
    if (cp.value < 0) {
      out += "\uFFFD";
    } else {
      out.append(text.substr(at, cp.length));
    }
    at += cp.length;
  }
  return out;
}

}  // namespace kestrune::chronolet
