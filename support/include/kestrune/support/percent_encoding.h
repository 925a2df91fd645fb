// Percent-encoding of URL path segments and query components (RFC 3986):
// songloom writes and reads the music web API's addresses with it, and the
// web service's stand-in reads and writes them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// An ASCII letter or digit, "-", ".", "_" or "~": never encoded.
bool isUnreservedUrlChar(unsigned char c);

// Encodes every byte as %XX (upper-case hex) but the unreserved characters
// and those in `keep`.
std::string percentEncode(std::string_view text, std::string_view keep = {});

// Decodes %XX escapes (hex of either case); nothing when an escape is
// malformed or cut short. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view encoded);

// As percentDecode, but a malformed escape stays as written: how a lenient
// server reads a request it did not write.
std::string percentDecodeLenient(std::string_view encoded);

}  // namespace kestrune
