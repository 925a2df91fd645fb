#include "native/songloom/Sources/songloom/arguments.h"

#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {
namespace {

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

std::optional<std::string> message(const std::function<void()>& call) {
  try {
    call();
  } catch (const PlayerError& e) {
    EXPECT_EQ(e.code, "invalid_argument");
    return e.message;
  }
  return std::nullopt;
}

struct TextCase {
  const char* name;
  Json value;  // null Json with `absent` means the key is missing
  bool absent;
  bool passes;
};

TEST(TextArgument, Table) {
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  const TextCase cases[] = {
      {"kept untrimmed", "  a word  ", false, true},
      {"absent", nullptr, true, false},
      {"null", nullptr, false, false},
      {"number", 5, false, false},
      {"boolean", true, false, false},
      {"empty", "", false, false},
      {"spaces tabs and line feeds", " \t\n \r\x0B\x0C", false, false},
      {"NEL, ideographic space, line and paragraph separators",
       "\xC2\x85\xE3\x80\x80\xE2\x80\xA8\xE2\x80\xA9", false, false},
      {"300 letters", repeat("a", 300), false, true},
      {"301 letters", repeat("a", 301), false, false},
      {"300 family emoji", repeat(family, 300), false, true},
      {"301 family emoji", repeat(family, 301), false, false},
      {"300 flags", repeat(flag, 300), false, true},
      {"300 letters with combining marks", repeat("e\xCC\x81", 300), false, true},
  };
  for (const auto& c : cases) {
    Json args = Json::object();
    if (!c.absent) args["query"] = c.value;
    std::string got;
    auto failure = message([&] { got = text(args, "query", 300); });
    if (c.passes) {
      EXPECT_FALSE(failure) << c.name;
      EXPECT_EQ(got, c.value.get<std::string>()) << c.name;
    } else {
      EXPECT_EQ(failure, "Provide a valid query.") << c.name;
    }
  }
}

struct NumberCase {
  const char* name;
  const char* json;  // the argument object
  std::optional<std::int64_t> result;
};

TEST(NumberArgument, Table) {
  const NumberCase cases[] = {
      {"absent gives the fallback", R"({})", 5},
      {"other keys only", R"({"other":1})", 5},
      {"integer", R"({"limit":7})", 7},
      {"2.0", R"({"limit":2.0})", 2},
      {"2.5", R"({"limit":2.5})", std::nullopt},
      {"-0.0 where 0 is allowed", R"({"limit":-0.0})", std::nullopt},  // range 1..25
      {"true", R"({"limit":true})", std::nullopt},
      {"false", R"({"limit":false})", std::nullopt},
      {"null", R"({"limit":null})", std::nullopt},
      {"digits in a string", R"({"limit":"5"})", std::nullopt},
      {"1e20", R"({"limit":1e20})", std::nullopt},
      {"2^63", R"({"limit":9223372036854775808})", std::nullopt},
      {"2^64-1", R"({"limit":18446744073709551615})", std::nullopt},
      {"-2^63", R"({"limit":-9223372036854775808})", std::nullopt},
      {"below the range", R"({"limit":0})", std::nullopt},
      {"above the range", R"({"limit":26})", std::nullopt},
      {"upper bound", R"({"limit":25})", 25},
      {"array", R"({"limit":[5]})", std::nullopt},
  };
  for (const auto& c : cases) {
    Json args = *parseJson(c.json).value;
    std::optional<std::int64_t> got;
    auto failure = message([&] { got = number(args, "limit", 5, 1, 25); });
    if (c.result) {
      EXPECT_EQ(got, c.result) << c.name;
    } else {
      EXPECT_EQ(failure, "Invalid limit.") << c.name;
    }
  }
}

TEST(NumberArgument, NegativeZeroIsZeroAndFallbackIsNotRangeChecked) {
  EXPECT_EQ(number(*parseJson(R"({"offset":-0.0})").value, "offset", 0, 0, 100000), 0);
  EXPECT_EQ(number(Json::object(), "seconds", -1, 0, 86400), -1);
  EXPECT_EQ(number(*parseJson(R"({"seconds":86400})").value, "seconds", -1, 0, 86400), 86400);
}

}  // namespace
}  // namespace kestrune::songloom
