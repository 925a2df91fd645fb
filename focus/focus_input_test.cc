// Target choice by tier, on candidate lists built in memory.
#include "focus/focus_input.h"

#include <gtest/gtest.h>

namespace kestrune::glintscope {
namespace {

EditableTarget field(double x, double y, double w, double h, std::string role = "AXTextField") {
  return EditableTarget{platform::AXElement(), platform::ScreenRect{x, y, w, h}, std::move(role)};
}

struct TierCase {
  const char* name;
  std::vector<EditableTarget> candidates;
  std::optional<double> x, y;
  std::optional<std::size_t> index;  // nothing: no target
  const char* tier;
};

class ChooseTargetTest : public ::testing::TestWithParam<TierCase> {};

TEST_P(ChooseTargetTest, PicksByTier) {
  const TierCase& c = GetParam();
  auto chosen = chooseTarget(c.candidates, c.x, c.y);
  if (!c.index) {
    EXPECT_FALSE(chosen.has_value());
    return;
  }
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->index, *c.index);
  EXPECT_STREQ(chosen->tier, c.tier);
}

const auto kField = field(100, 100, 200, 30);
const auto kWideArea = field(100, 400, 300, 200, "AXTextArea");

INSTANTIATE_TEST_SUITE_P(
    Tiers, ChooseTargetTest,
    ::testing::Values(
        TierCase{"inside", {kField}, 150, 110, 0, "point"},
        TierCase{"left_top_edge", {kField}, 100, 100, 0, "point"},
        TierCase{"four_left_four_above", {kField}, 96, 96, 0, "point"},
        TierCase{"just_under_four_right_below", {kField}, 303.9, 133.9, 0, "point"},
        TierCase{"four_right_is_near", {kField}, 304, 110, 0, "near"},
        TierCase{"text_area_beats_combo_box",
                 {field(0, 0, 400, 100, "AXComboBox"), field(0, 0, 400, 100, "AXTextArea")},
                 10,
                 10,
                 1,
                 "point"},
        TierCase{"combo_box_loses_even_when_smaller",
                 {field(0, 0, 400, 100, "AXTextArea"), field(0, 0, 50, 20, "AXComboBox")},
                 10,
                 10,
                 0,
                 "point"},
        TierCase{"smaller_of_two_text_fields",
                 {field(0, 0, 400, 100), field(0, 0, 100, 20)},
                 10,
                 10,
                 1,
                 "point"},
        TierCase{"equal_fields_keep_the_first",
                 {field(0, 0, 100, 20), field(0, 0, 100, 20)},
                 10,
                 10,
                 0,
                 "point"},
        TierCase{"near_at_120", {kField}, 100, 100 + 30 + 120, 0, "near"},
        TierCase{"diagonal_near", {kField}, 300 + 72, 130 + 96, 0, "near"},
        TierCase{"beyond_120_falls_to_sole", {kField, kWideArea}, 100, 100 + 30 + 120.5, 1, "sole"},
        TierCase{"beyond_120_without_sole", {kField}, 100, 100 + 30 + 120.5, std::nullopt, ""},
        TierCase{"same_distance_first_wins",
                 {field(0, 0, 100, 20), field(200, 0, 100, 20)},
                 150,
                 10,
                 0,
                 "near"},
        TierCase{"strictly_nearer_replaces",
                 {field(0, 0, 100, 20), field(200, 0, 100, 20)},
                 160,
                 10,
                 1,
                 "near"},
        TierCase{"x_without_y_only_sole", {kField, kWideArea}, 150, std::nullopt, 1, "sole"},
        TierCase{"no_point_only_sole", {kField, kWideArea}, std::nullopt, std::nullopt, 1, "sole"},
        TierCase{"narrow_text_area_is_no_sole",
                 {field(0, 0, 199.5, 300, "AXTextArea")},
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 ""},
        TierCase{"two_wide_areas_no_sole",
                 {kWideArea, field(500, 400, 300, 200, "AXTextArea")},
                 2000,
                 2000,
                 std::nullopt,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::glintscope
