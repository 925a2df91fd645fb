// Paths and "next" addresses of the music web API, built so that no value
// taken from a response or a handle can rewrite the request. Every identifier
// is percent-encoded as exactly one path segment ("/", "?", "#" and "%"
// included), and dot segments are refused, so "../../catalog/x" or "a?b=c"
// stays a literal identifier or fails. A "next" address that a page carries
// is held to the same rule after its segments are decoded.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::songloom {

using WebQuery = std::map<std::string, std::string>;

// Thrown for an identifier that cannot be one path segment; the request is
// not sent.
class UnusablePathSegment : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a value that may stand as one decoded path segment: not empty,
// and no part of it between slashes is "." or "..".
bool isSafeSegment(std::string_view decoded);

// A path relative to the API's version-1 root, without a leading "/".
class WebPath {
 public:
  // Fixed segments written by the program ("me", "library", "playlists").
  static WebPath of(std::initializer_list<std::string_view> fixed);
  // Appends one segment taken from outside; throws UnusablePathSegment.
  WebPath& add(std::string_view decoded);
  const std::vector<std::string>& segments() const { return segments_; }
  // The encoded text, e.g. "me/library/playlists/p.1%2Fx".
  std::string text() const;

 private:
  std::vector<std::string> segments_;
};

// A parsed "next" address: the path below "/v1/" and its query.
struct WebAddress {
  WebPath path;
  WebQuery query;  // decoded; a repeated name keeps its last value
};

inline constexpr std::string_view kLibraryNextPrefix = "/v1/me/library/";

// Parses a page's "next": it must begin with "/v1/me/library/", be a valid
// relative reference, and each decoded segment must be a safe segment.
// Nothing when any of that fails (the listing then simply ends).
std::optional<WebAddress> parseLibraryNext(std::string_view next);

}  // namespace kestrune::songloom
