#include "kestrune/support/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(JsonRules, ParseRefusals) {
  struct Case {
    std::string text;
    bool objectOk;
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", true},        {R"([1,2])", false},      // not an object
      {R"("text")", false},        {R"({"a":1} x)", false},  // trailing garbage
      {"{\"a\":\"\xff\"}", false},                           // invalid UTF-8
      {"{\"a\":\"\xc3\"}", false},                           // truncated sequence
      {R"({"a":)", false},         {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parseJsonObject(c.text);
    EXPECT_EQ(result.value.has_value(), c.objectOk);
    if (!c.objectOk) {
      EXPECT_FALSE(result.error.empty());
    }
  }
}

TEST(JsonRules, DepthLimit) {
  auto nested = [](int depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parseJsonObject(nested(kMaxJsonDepth)).value);
  EXPECT_FALSE(parseJsonObject(nested(kMaxJsonDepth + 1)).value);
  // Brackets inside strings do not nest.
  std::string brackets(300, '[');
  EXPECT_TRUE(parseJsonObject("{\"a\":\"" + brackets + "\",\"b\":\"\\\"" + brackets + "\"}").value);
  // Far deeper than any stack would take when parsed recursively.
  auto deep = parseJson(std::string(1'000'000, '[') + std::string(1'000'000, ']'));
  EXPECT_FALSE(deep.value);
}

TEST(JsonRules, ExactIntegersAndDoubles) {
  auto doc =
      parseJsonObject(R"({"i":3,"f":3.0,"neg":-7,"big":18446744073709551615,"s":"3","e":1e2})")
          .value.value();
  EXPECT_EQ(exactInt64(doc["i"]), 3);
  EXPECT_EQ(exactInt64(doc["neg"]), -7);
  EXPECT_FALSE(exactInt64(doc["f"]));
  EXPECT_FALSE(exactInt64(doc["e"]));
  EXPECT_FALSE(exactInt64(doc["big"]));  // beyond int64
  EXPECT_FALSE(exactInt64(doc["s"]));
  EXPECT_EQ(jsonNumber(doc["f"]), 3.0);
  EXPECT_EQ(jsonNumber(doc["i"]), 3.0);
  EXPECT_FALSE(jsonNumber(doc["s"]));
  EXPECT_EQ(stringMember(doc, "s"), "3");
  EXPECT_FALSE(stringMember(doc, "i"));
  EXPECT_FALSE(stringMember(doc, "missing"));
}

TEST(JsonRules, EncoderRefusesNonFiniteNumbersAnywhere) {
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_FALSE(encodeJson(Json{{"x", v}}));
    EXPECT_FALSE(encodeJson(Json{{"a", {{"b", Json::array({1, v})}}}}));
  }
  EXPECT_EQ(encodeJson(Json{{"x", 1.5}, {"y", 2}}), R"({"x":1.5,"y":2})");
}

TEST(JsonRules, EncoderRefusesInvalidUtf8AndKeepsOrder) {
  EXPECT_FALSE(encodeJson(Json{{"x", std::string("\xff")}}));
  Json ordered;
  ordered["z"] = 1;
  ordered["a"] = 2;
  EXPECT_EQ(encodeJson(ordered), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace kestrune
