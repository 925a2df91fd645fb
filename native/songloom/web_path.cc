#include "native/songloom/web_path.h"

namespace kestrune::songloom {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters a relative reference may carry unescaped in its path (pchar
// and "/") or query (also "?"); anything else makes the address invalid.
bool isReferenceChar(unsigned char c, bool inQuery) {
  if (isUnreserved(c)) return true;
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

std::string percentEncodeSegment(std::string_view decoded) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(decoded.size());
  for (unsigned char c : decoded) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out.push_back(encoded[i]);
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    int high = hexValue(encoded[i + 1]);
    int low = hexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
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
    out += percentEncodeSegment(segment);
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
