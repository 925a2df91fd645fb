// The text of one request line as the request loop sees it: the line feed
// and one carriage return before it already gone, every invalid UTF-8
// sequence replaced by U+FFFD (so the result is always valid UTF-8 and never
// shorter than the input).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune::songloom {

// A line of this many UTF-8 bytes or more is refused.
inline constexpr std::size_t kMaxRequestBytes = 65536;

// Replaces each maximal invalid subpart (Unicode's recommended practice) by
// U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// Removes one trailing carriage return, then decodes.
std::string requestText(std::string_view rawLine);
// The same in place: `line` holds a raw line and is left holding its text
// (a valid line keeps its storage).
void toRequestText(std::string& line);

}  // namespace kestrune::songloom
