// "next" addresses and request paths on arbitrary input. What must hold: a
// parsed "next" stays below the library root and each of its segments
// decodes to what was checked; an identifier becomes exactly one segment
// that decodes back to itself, or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kestrune/support/percent_encoding.h"
#include "native/songloom/Sources/songloom/web_path.h"

using kestrune::percentDecode;
using kestrune::songloom::parseLibraryNext;
using kestrune::songloom::UnusablePathSegment;
using kestrune::songloom::WebPath;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkPath(const WebPath& path, std::size_t fixed) {
  std::string text = path.text();
  check(text.find_first_of("?#") == std::string::npos);
  std::size_t start = 0;
  std::size_t index = 0;
  while (true) {
    std::size_t end = text.find('/', start);
    std::string_view raw(text.data() + start,
                         (end == std::string::npos ? text.size() : end) - start);
    auto decoded = percentDecode(raw);
    check(decoded.has_value());
    check(index < path.segments().size() && *decoded == path.segments()[index]);
    check(*decoded != "." && *decoded != ".." && !decoded->empty());
    ++index;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  check(index == path.segments().size() && index >= fixed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto address = parseLibraryNext(input)) {
    check(address->path.segments().size() >= 2);
    check(address->path.segments()[0] == "me" && address->path.segments()[1] == "library");
    checkPath(address->path, 2);
  }
  try {
    WebPath path = WebPath::of({"me", "library", "playlists"});
    path.add(input);
    checkPath(path, 4);
    check(path.segments().back() == input);
  } catch (const UnusablePathSegment&) {
  }
  return 0;
}
