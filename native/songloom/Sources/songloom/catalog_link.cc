#include "native/songloom/Sources/songloom/catalog_link.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "kestrune/support/percent_encoding.h"

namespace kestrune::songloom {
namespace {

struct LinkParts {
  std::string host;
  std::string path;   // decoded
  std::string query;  // raw
};

bool isUrlChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

std::optional<LinkParts> splitLink(std::string_view url) {
  if (url.empty() ||
      !std::all_of(url.begin(), url.end(), [](unsigned char c) { return isUrlChar(c); })) {
    return std::nullopt;
  }
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return std::nullopt;
  }
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find('#'));
  std::size_t pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (std::size_t port = authority.rfind(':'); port != std::string_view::npos) {
    std::string_view digits = authority.substr(port + 1);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    authority = authority.substr(0, port);
  }
  if (authority.empty()) return std::nullopt;
  std::size_t queryStart = rest.find('?');
  auto path = percentDecode(rest.substr(0, queryStart));
  if (!path) return std::nullopt;
  LinkParts parts{
      std::string(authority), std::move(*path),
      queryStart == std::string_view::npos ? "" : std::string(rest.substr(queryStart + 1))};
  return parts;
}

// The value of the first query item named "i", when it has one.
std::optional<std::string> firstIValue(std::string_view query) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    std::size_t equals = item.find('=');
    auto name = percentDecode(item.substr(0, equals));
    if (name && *name == "i") {
      if (equals == std::string_view::npos) return std::nullopt;
      return percentDecode(item.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string lastPathComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

bool isCatalogIdentifier(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

bool isCatalogSongNumber(std::string_view id) {
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

bool isAbsoluteUrl(std::string_view url) { return splitLink(url).has_value(); }

std::optional<std::string> catalogSongNumberFromLink(std::string_view url) {
  auto parts = splitLink(url);
  if (!parts || parts->host != kAppleMusicWebsiteHost) return std::nullopt;
  std::optional<std::string> candidate = firstIValue(parts->query);
  if (!candidate) {
    if (parts->path.find("/song/") != std::string::npos) candidate = lastPathComponent(parts->path);
  }
  if (!candidate || !isCatalogSongNumber(*candidate)) return std::nullopt;
  return candidate;
}

}  // namespace kestrune::songloom
