#include "native/songloom/Sources/songloom/web_path.h"

#include "kestrune/support/percent_encoding.h"

namespace kestrune::songloom {
namespace {

// Characters a relative reference may carry unescaped in its path (pchar
// and "/") or query (also "?"); anything else makes the address invalid.
bool isReferenceChar(unsigned char c, bool inQuery) {
  if (isUnreservedUrlChar(c)) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '%':
      return true;
    case '?':
      return inQuery;
    default:
      return false;
  }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

bool isSafeSegment(std::string_view decoded) {
  if (decoded.empty()) return false;
  for (std::string_view part : split(decoded, '/')) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

WebPath WebPath::of(std::initializer_list<std::string_view> fixed) {
  WebPath path;
  for (std::string_view segment : fixed) path.add(segment);
  return path;
}

WebPath& WebPath::add(std::string_view decoded) {
  if (!isSafeSegment(decoded)) {
    throw UnusablePathSegment("identifier cannot be used in a web request path");
  }
  segments_.emplace_back(decoded);
  return *this;
}

std::string WebPath::text() const {
  std::string out;
  for (const auto& segment : segments_) {
    if (!out.empty()) out.push_back('/');
    out += percentEncode(segment);
  }
  return out;
}

std::optional<WebAddress> parseLibraryNext(std::string_view next) {
  if (next.substr(0, kLibraryNextPrefix.size()) != kLibraryNextPrefix) return std::nullopt;
  std::string_view reference = next.substr(0, next.find('#'));
  std::size_t queryStart = reference.find('?');
  std::string_view rawPath = reference.substr(0, queryStart);
  std::string_view rawQuery =
      queryStart == std::string_view::npos ? std::string_view() : reference.substr(queryStart + 1);
  for (unsigned char c : rawPath) {
    if (!isReferenceChar(c, false)) return std::nullopt;
  }
  for (unsigned char c : rawQuery) {
    if (!isReferenceChar(c, true)) return std::nullopt;
  }

  WebAddress address;
  std::vector<std::string_view> rawSegments = split(rawPath.substr(1), '/');
  // The prefix test guarantees "v1" first; the request path starts below it.
  for (std::size_t i = 1; i < rawSegments.size(); ++i) {
    std::optional<std::string> decoded = percentDecode(rawSegments[i]);
    if (!decoded || !isSafeSegment(*decoded)) return std::nullopt;
    address.path.add(*decoded);
  }
  if (queryStart != std::string_view::npos) {
    for (std::string_view item : split(rawQuery, '&')) {
      if (item.empty()) continue;
      std::size_t equals = item.find('=');
      std::optional<std::string> name = percentDecode(item.substr(0, equals));
      std::optional<std::string> value = equals == std::string_view::npos
                                             ? std::optional<std::string>("")
                                             : percentDecode(item.substr(equals + 1));
      if (!name || !value) return std::nullopt;
      address.query[*name] = *value;
    }
  }
  return address;
}

}  // namespace kestrune::songloom
