// The pieces of catalog matching that need no platform: the identifier
// pattern, and the catalog song number a song's Apple Music website link
// carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::songloom {

inline constexpr std::string_view kAppleMusicWebsiteHost = "music.apple.com";

// "^[a-zA-Z0-9._-]+$"
bool isCatalogIdentifier(std::string_view id);
// "^[0-9]+$"
bool isCatalogSongNumber(std::string_view id);

// The catalog song number of a website link: the link must be an absolute
// URL on the Apple Music website; the candidate is the value of its first "i"
// query item when that has a value, else the last path component when the
// path holds "/song/". Nothing when there is no candidate or it is not all
// digits (a non-numeric "i" does not fall back to the path).
std::optional<std::string> catalogSongNumberFromLink(std::string_view url);

// True when `url` parses as an absolute URL (scheme, then "//" and a host).
bool isAbsoluteUrl(std::string_view url);

}  // namespace kestrune::songloom
