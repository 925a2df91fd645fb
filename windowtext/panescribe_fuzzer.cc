// Feeds arbitrary request lines to handleLine against a small simulated
// window and checks every reply: it encodes to one line, reads back as a
// Response, and keeps the reply rules (failures carry no text, the cut text
// stays within its length), and the text helpers agree with one another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "testing/desktop_platform.h"
#include "windowtext/graphemes.h"
#include "windowtext/protocol.h"

namespace {

using kestrune::Json;
using namespace kestrune::panescribe;

const char* kWorld = R"({"desktop": {"trusted": true, "apps": [
  {"pid": 412, "name": "Notes", "active": true, "focused": "field",
   "focusedWindow": "win", "mainWindow": "win", "children": [
    {"role": "AXWindow", "id": "win", "title": "Groceries \u00e9\u0301", "children": [
      {"role": "AXStaticText", "value": "milk \ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67 eggs"},
      {"role": "AXButton", "title": "OK", "description": "Confirm \ud83c\uddeb\ud83c\uddf7"},
      {"role": "AXGroup", "children": [
        {"role": "AXTextField", "id": "field", "value": "e\u0301\u0323 typed \ud83d\udc4d\ud83c\udffd",
         "selectedRange": [3, 0]},
        {"role": "AXLink", "title": "Link text", "description": "Link desc"},
        {"role": "AXMenu", "children": [{"role": "AXMenuItem", "title": "hidden"}]}]},
      {"role": "AXHeading", "title": "A heading that is long enough to be cut somewhere in the middle"}]}]},
  {"pid": 500, "name": "Mail", "children": []}],
  "windows": []}})";

kestrune::testing::DesktopPlatform* platform = nullptr;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkReply(std::string_view line, const Response& response) {
  const WindowTextResult& reply = response.result;
  auto encoded = kestrune::encodeJson(response.toJson());
  require(encoded.has_value());
  require(encoded->find('\n') == std::string::npos);
  auto parsed = kestrune::parseJsonObject(*encoded);
  require(parsed.value.has_value());
  auto back = Response::fromJson(*parsed.value);
  require(back && *back == response);

  if (!reply.success) {
    require(reply.elementCount == 0 && !reply.text && !reply.tree && !reply.windowTitle);
    require(reply.error.has_value());
    return;
  }
  require(!reply.error);
  auto request = kestrune::parseJsonObject(line);
  require(request.value.has_value());
  auto command = Command::fromJson(*request.value);
  require(command && command->requestId == response.requestId);
  std::int64_t limit = command->maxTextLength.value_or(kDefaultMaxTextLength);
  if (limit < 0) require(!reply.text && !reply.tree && reply.elementCount == 0);
  std::int64_t marker = countGraphemes(kTruncationMarker);
  for (const auto* field : {&reply.text, &reply.tree}) {
    if (*field && limit >= 0 && limit < INT64_MAX - marker) {
      require(countGraphemes(**field) <= limit + marker);
    }
  }
}

void checkTextHelpers(std::string_view bytes) {
  std::int64_t total = countGraphemes(bytes);
  std::string_view trimmed = trimWhitespace(bytes);
  require(bytes.find(trimmed) != std::string_view::npos);
  require(trimWhitespace(trimmed) == trimmed);
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, total / 2, total}) {
    std::string_view head = firstGraphemes(bytes, n);
    std::string_view tail = lastGraphemes(bytes, total, total - n);
    require(std::string(head) + std::string(tail) == bytes);
    std::string cut = truncateFront(std::string(bytes), n);
    std::string kept(lastGraphemes(bytes, total, n));
    require(n < total ? cut == std::string(kTruncationMarker) + kept : cut == bytes);
  }
  std::int64_t offset = graphemeOffsetForUtf16(bytes, static_cast<std::int64_t>(bytes.size()));
  require(offset >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string world(kWorld);
  platform = new kestrune::testing::DesktopPlatform(kestrune::testing::desktopPlatformFor(world));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkTextHelpers(bytes);
  std::string_view line = trimWhitespace(bytes);
  if (line.empty()) return 0;
  Desktop desktop{*platform->workspace, *platform->accessibility};
  checkReply(line, handleLine(line, desktop));
  return 0;
}
