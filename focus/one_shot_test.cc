#include "focus/one_shot.h"

#include <cmath>

#include <gtest/gtest.h>

#include "focus/focused_element.h"
#include "focus/input_map_records.h"

namespace kestrune::glintscope {
namespace {

TEST(OneShot, ModeByExactWord) {
  struct Case {
    std::vector<std::string> args;
    Mode expected;
  };
  const Case cases[] = {
      {{"glintscope"}, Mode::focusedElement},
      {{"glintscope", "--input-map"}, Mode::inputMap},
      {{"glintscope", "--input-map", "--daemon"}, Mode::daemon},
      {{"glintscope", "--daemon", "--input-map-focused"}, Mode::daemon},
      {{"glintscope", "--input-map-focused", "--input-map"}, Mode::inputMapFocused},
      {{"glintscope", "--input-map", "--input-map-focused"}, Mode::inputMapFocused},
      {{"glintscope", "--Daemon", "--input-map=1", "input-map", "--input", "-input-map"},
       Mode::focusedElement},
      {{"--daemon"}, Mode::daemon},  // the program path counts too
  };
  for (const auto& c : cases) EXPECT_EQ(chooseMode(c.args), c.expected) << c.args.back();
}

TEST(OneShot, FallbackLinesAreExact) {
  EXPECT_EQ(kFocusedElementFallbackLine, R"({"text":null,"isEditable":false,"role":null})");
  EXPECT_EQ(kInputMapFallbackLine,
            R"({"success":false,"display":{"x":0,"y":0,"width":0,"height":0},)"
            R"("inputs":[],"error":"Encoding failed"})");
  EXPECT_EQ(kFocusedElementFallbackLine.size(), 44u);
  EXPECT_EQ(kInputMapFallbackLine.size(), 100u);
}

TEST(OneShot, NonFiniteNumberGivesTheFallback) {
  FocusedElementResult r;
  r.frameX = std::nan("");
  r.frameY = 0;
  r.frameWidth = 1;
  r.frameHeight = 1;
  EXPECT_EQ(encodeOrFallback(toJson(r), kFocusedElementFallbackLine), kFocusedElementFallbackLine);
  InputMapResult m;
  m.display.width = INFINITY;
  EXPECT_EQ(encodeOrFallback(toJson(m), kInputMapFallbackLine), kInputMapFallbackLine);
  m.display.width = 5;
  EXPECT_NE(encodeOrFallback(toJson(m), kInputMapFallbackLine), kInputMapFallbackLine);
}

TEST(OneShot, TextThatIsNotUtf8GivesTheFallback) {
  FocusedElementResult r;
  r.text = "caf\xC3";  // cut inside a character
  EXPECT_EQ(encodeOrFallback(toJson(r), kFocusedElementFallbackLine), kFocusedElementFallbackLine);
  InputMapResult m;
  m.inputs.push_back(InputMapBox{"role:AXTextField|title:\xFF", 0, 0, 10, 10, "AXTextField", {}});
  EXPECT_EQ(encodeOrFallback(toJson(m), kInputMapFallbackLine), kInputMapFallbackLine);
}

TEST(OneShot, AbsentFieldsAreLeftOut) {
  FocusedElementResult r;
  r.queryStatus = "no-frontmost-app";
  EXPECT_EQ(toJson(r).dump(), R"({"text":"","isEditable":false,"queryStatus":"no-frontmost-app"})");
  InputMapBox b;
  b.id = "role:AXTextField";
  b.role = "AXTextField";
  EXPECT_FALSE(toJson(b).contains("appName"));
}

}  // namespace
}  // namespace kestrune::glintscope
