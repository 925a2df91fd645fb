// The simulated screens, from the world's "appkit" section.
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

namespace {

platform::Rect rectFrom(const Json& value, platform::Rect fallback) {
  if (!value.is_array() || value.size() != 4) return fallback;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    auto n = jsonNumber(value[i]);
    if (!n) return fallback;
    v[i] = *n;
  }
  return {v[0], v[1], v[2], v[3]};
}

}  // namespace

SimScreen::SimScreen(SimAppKit& kit, const Json& spec) : kit_(kit) {
  frame_ = rectFrom(spec.value("frame", Json()), {0, 0, 1512, 982});
  visible_ = rectFrom(spec.value("visibleFrame", Json()),
                      {frame_.x, frame_.y, frame_.width, frame_.height - 33});
  auto insets = spec.value("safeAreaInsets", Json(std::vector<double>{32, 0, 0, 0}));
  if (insets.is_array() && insets.size() == 4) {
    safeArea_ =
        platform::EdgeInsets{jsonNumber(insets[0]).value_or(0), jsonNumber(insets[1]).value_or(0),
                             jsonNumber(insets[2]).value_or(0), jsonNumber(insets[3]).value_or(0)};
  }
  auto fps = spec.value("maximumFramesPerSecond", Json(120));
  if (auto n = exactInt64(fps)) fps_ = int(*n);
}

platform::Rect SimScreen::frame() const { return kit_.enter("Screen.frame"), frame_; }
platform::Rect SimScreen::visibleFrame() const {
  return kit_.enter("Screen.visibleFrame"), visible_;
}
std::optional<platform::EdgeInsets> SimScreen::safeAreaInsets() const {
  kit_.enter("Screen.safeAreaInsets");
  return kit_.isOperatingSystemAtLeast({12, 0, 0}) ? safeArea_ : std::nullopt;
}
std::optional<int> SimScreen::maximumFramesPerSecond() const {
  return kit_.enter("Screen.maximumFramesPerSecond"), fps_;
}

Json SimScreen::describe() const {
  Json out = {{"frame", {frame_.x, frame_.y, frame_.width, frame_.height}},
              {"visibleFrame", {visible_.x, visible_.y, visible_.width, visible_.height}}};
  out["maximumFramesPerSecond"] = fps_ ? Json(*fps_) : Json(nullptr);
  return out;
}

}  // namespace kestrune::sim
