#include "platform/sim/sim_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/synthetic_world.h"

namespace kestrune::sim {
namespace {

// What a parse of the whole document says about it.
std::string wholeParseError(const std::string& text) {
  auto parsed = parseJsonObject(text);
  return parsed.value ? "" : "world file: " + parsed.error;
}

std::string errorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const WorldError& e) {
    return e.what();
  }
  return "";
}

TEST(SimWorld, SectionsReadLazilyEqualTheWholeParse) {
  testing::SyntheticDesktopOptions options;
  Json document = testing::syntheticDesktop(options);
  document["system"] = {{"osVersion", "14.2"}};
  document["hidEvents"] = {{"failMakeEvent", Json::array({1, 3})}};
  document["escaped"] = "a \"quoted\" } ] , text";
  document["number"] = -1.5e3;
  for (const std::string& text : {document.dump(), document.dump(2)}) {
    SimWorld world = SimWorld::fromText(text);
    for (const auto& [key, value] : document.items()) EXPECT_EQ(world.section(key), value) << key;
    EXPECT_EQ(world.section("absent"), Json::object());
  }
  SimWorld sample = SimWorld::sample();
  EXPECT_TRUE(sample.section("desktop").contains("apps"));
  EXPECT_TRUE(sample.section("calendar").is_object());
}

TEST(SimWorld, ABrokenSectionFailsOnlyWhenRead) {
  const std::string text = R"({"system": {"osVersion": "14.0"}, "desktop": {"apps": [1,,2]}})";
  SimWorld world = SimWorld::fromText(text);
  EXPECT_EQ(world.section("system")["osVersion"], "14.0");
  EXPECT_EQ(errorOf([&] { world.section("desktop"); }), wholeParseError(text));
  EXPECT_NE(wholeParseError(text), "");
}

TEST(SimWorld, WhatIsNoObjectFailsAtOnceWithTheWholeParseMessage) {
  for (const std::string text :
       {"[1]", "", "{", R"({"a": 1)", R"({"a": 1} x)", R"({"a" 1})", R"({"a": })", "null"}) {
    EXPECT_EQ(errorOf([&] { SimWorld::fromText(text); }), wholeParseError(text)) << text;
  }
}

TEST(SimWorld, KeysWithEscapesAndRepeatedKeysReadAsTheParserReadsThem) {
  const std::string escaped = R"({"desk\u0074op": {"trusted": false}})";
  EXPECT_EQ(SimWorld::fromText(escaped).section("desktop"), Json({{"trusted", false}}));
  const std::string repeated = R"({"system": {"osVersion": "1"}, "system": {"osVersion": "2"}})";
  EXPECT_EQ(SimWorld::fromText(repeated).section("system"),
            parseJsonObject(repeated).value->at("system"));
}

}  // namespace
}  // namespace kestrune::sim
