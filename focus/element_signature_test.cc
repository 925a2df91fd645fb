#include "focus/element_signature.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "focus/role_rules.h"

namespace kestrune::glintscope {
namespace {

TEST(ElementSignature, Cases) {
  using R = platform::ScreenRect;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<std::string_view> role;
    std::optional<R> frame;
    std::optional<std::string_view> id, desc, title;
    std::string expected;
  };
  const Case cases[] = {
      {"AXTextField", R{100.5, 200.25, 300, 24}, "", std::nullopt, "Search",
       "role:AXTextField|x:100|y:200|w:300|h:24|title:Search"},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "role:"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, " ", std::nullopt, std::nullopt, "id: "},
      {"AXTextArea", R{-3.7, 100.9, 0, -0.5}, "i", "d", "a|b",
       "role:AXTextArea|x:-3|y:100|w:0|h:0|id:i|desc:d|title:a|b"},
      {"AXTextField", R{nan, 5, inf, 1e300}, std::nullopt, std::nullopt, std::nullopt,
       "role:AXTextField|y:5"},
      {std::nullopt, R{-9.3e18, 9.2e18, 0, 0}, std::nullopt, std::nullopt, std::nullopt,
       "y:9200000000000000000|w:0|h:0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elementSignature(c.role, c.frame, c.id, c.desc, c.title), c.expected);
  }
}

TEST(ElementSignature, IntegerFormAtTheLimits) {
  EXPECT_EQ(signatureInteger(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(signatureInteger(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(signatureInteger(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(signatureInteger(-0.9), 0);
}

TEST(RoleRules, Priority) {
  EXPECT_EQ(rolePriority(""), 1);
  EXPECT_EQ(rolePriority("AXSecureTextField"), 3);
  EXPECT_EQ(rolePriority("AXTextArea"), 3);
  EXPECT_EQ(rolePriority("AXComboBox"), 2);
  EXPECT_EQ(rolePriority("AXTerminalInput"), 2);
  EXPECT_EQ(rolePriority("AXButton"), 1);
}

TEST(RoleRules, TerminalLike) {
  struct Case {
    std::optional<std::string_view> app, title;
    bool expected;
  };
  const Case cases[] = {
      {"Terminal", std::nullopt, true},    {"kitty", std::nullopt, true},
      {"Kitty", std::nullopt, false},      {"Notes", "Finish report", true},
      {"Bookshelf", std::nullopt, true},   {std::nullopt, "Publish", true},
      {std::nullopt, std::nullopt, false}, {"Notes", "Groceries", false},
      {"Safari", "ZSH manual", true},      {"Code", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTerminalLike(c.app, c.title), c.expected)
        << c.app.value_or("-") << " / " << c.title.value_or("-");
  }
}

}  // namespace
}  // namespace kestrune::glintscope
