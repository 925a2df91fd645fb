#include "calendar/chronolet_text.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <cstdlib>
#include <cstring>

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
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = next(text, at);
    if (cp.value < 0) {
      out.append(text.substr(at, cp.length));
    } else {
      utf8proc_uint8_t buffer[4];
      auto n = utf8proc_encode_char(utf8proc_tolower(cp.value), buffer);
      out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    at += cp.length;
  }
  return out;
}

std::string foldedForComparison(std::string_view text) {
  std::string valid = withReplacementCharacters(text);
  utf8proc_uint8_t* mapped = nullptr;
  auto options =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                        static_cast<utf8proc_ssize_t>(valid.size()), &mapped, options);
  // Only running out of memory fails on valid text; lower-casing is the
  // closest the comparison can then come.
  if (n < 0) return lowercased(valid);
  std::string out(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  std::free(mapped);
  return out;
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
