// The pure rules: argument parsing, integer conversion, icon placement, the
// browser test, Base64 and the fixed output texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frontmost/base64.h"
#include "frontmost/values.h"

namespace kestrune::frontsentry {
namespace {

TEST(ParsePid, AcceptsSignedThirtyTwoBitDecimalsOnly) {
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
      {"412", 412},
      {"+412", 412},
      {"-0", 0},
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"4a2", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"+-4", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a non-ASCII digit
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parsePid(text), expected);
  }
}

TEST(TruncateToInt64, TowardZeroAndNeverUndefined) {
  EXPECT_EQ(truncateToInt64(-1.5), -1);
  EXPECT_EQ(truncateToInt64(1.9), 1);
  EXPECT_EQ(truncateToInt64(-0.7), 0);
  EXPECT_EQ(truncateToInt64(std::nan("")), 0);
  EXPECT_EQ(truncateToInt64(INFINITY), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateToInt64(-INFINITY), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncateToInt64(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateToInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

TEST(IconDestination, FillsTheSquareAndCentresTheOverflow) {
  struct Case {
    double w, h;
    platform::ImageRect expected;
  };
  const std::vector<Case> cases = {
      {128, 64, {-16, 0, 64, 32}}, {64, 128, {0, -16, 32, 64}}, {512, 512, {0, 0, 32, 32}},
      {16, 16, {0, 0, 32, 32}},    {0, 0, {0, 0, 32, 32}},  // not a number: drawn square
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto r = iconDestination(c.w, c.h);
    EXPECT_DOUBLE_EQ(r.x, c.expected.x);
    EXPECT_DOUBLE_EQ(r.y, c.expected.y);
    EXPECT_DOUBLE_EQ(r.width, c.expected.width);
    EXPECT_DOUBLE_EQ(r.height, c.expected.height);
  }
}

TEST(LooksLikeBrowser, PlainSubstringOfTheLowerCasedIdentifier) {
  for (const char* id :
       {"com.google.Chrome", "com.apple.Safari", "org.mozilla.firefox", "com.microsoft.edgemac",
        "com.brave.Browser", "company.thebrowser.Browser.ARC", "com.operasoftware.Opera",
        "com.vivaldi.Vivaldi", "com.example.search", "com.knowledge.base"}) {
    EXPECT_TRUE(looksLikeBrowser(id)) << id;
  }
  for (const char* id : {"com.apple.TextEdit", "", "com.apple.dock", "com.apple.finder"}) {
    EXPECT_FALSE(looksLikeBrowser(id)) << id;
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  auto encode = [](std::string_view s) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  const std::uint8_t high[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(high), "+/+/");
}

TEST(OutputTexts, WindowBoundsAndDockSignature) {
  EXPECT_EQ(windowBoundsLine(std::nullopt), "{\"found\":false}");
  EXPECT_EQ(windowBoundsLine(Rect{-1.5, 20.9, 800.7, -600.2}),
            "{\"found\":true,\"x\":-1,\"y\":20,\"width\":800,\"height\":600}");
  EXPECT_EQ(dockSignatureText(false, std::nullopt), "false|none");
  EXPECT_EQ(dockSignatureText(true, Rect{0, 1050, 1440.5, 70}), "true|0,1050,1440,70");
  EXPECT_EQ(dockSignatureText(true, Rect{-3.9, NAN, INFINITY, 1}),
            "true|-3,0,9223372036854775807,1");
}

}  // namespace
}  // namespace kestrune::frontsentry
