#include "native/songloom/Sources/songloom/request_text.h"

#include <gtest/gtest.h>

namespace kestrune::songloom {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(RequestText, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xFF", kFffd},
      {"a\xC3", "a" + kFffd},                   // truncated at the end
      {"\xE0\xA0", kFffd},                      // one maximal subpart
      {"\xE0\x80", kFffd + kFffd},              // E0 80 is never valid
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},  // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"\xC0\xAF", kFffd + kFffd},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUtf8Lossy(c.in), c.out);
}

TEST(RequestText, RemovesOneCarriageReturnOnly) {
  EXPECT_EQ(requestText("{}\r"), "{}");
  EXPECT_EQ(requestText("{}\r\r"), "{}\r");
  EXPECT_EQ(requestText("\r"), "");
  EXPECT_EQ(requestText("a\rb"), "a\rb");
}

TEST(RequestText, InPlaceGivesTheSameText) {
  for (std::string raw : {"", "\r", "{}\r\r", "plain", "a\xC3\r", "\xFF\xFEz", "\xF0\x9F\x8E\xB5\r",
                          "ok\xED\xA0\x80ok"}) {
    std::string line = raw;
    toRequestText(line);
    EXPECT_EQ(line, requestText(raw));
  }
  std::string valid = std::string(100, 'v') + "\r";
  const char* storage = valid.data();
  toRequestText(valid);
  EXPECT_EQ(valid, std::string(100, 'v'));
  EXPECT_EQ(valid.data(), storage);
}

}  // namespace
}  // namespace kestrune::songloom
