// The full map's parallel jobs in-process, over the simulated desktop: the
// jobs' slots, time-outs and a hung application. Also run under
// ThreadSanitizer.
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "focus/focused_element.h"
#include "focus/forwarding_accessibility.h"
#include "focus/input_map.h"
#include "focus/one_shot.h"
#include "testing/desktop_platform.h"
#include "testing/desktop_world.h"
#include "testing/synthetic_world.h"

namespace kestrune::glintscope {
namespace {

using testing::axWindow;
using testing::desktopPlatformFor;
using testing::DesktopWorld;
using testing::element;
using testing::frame;
using Frame = std::vector<double>;  // x, y, width, height
using glintscope::ForwardingAccessibility;
using platform::Accessibility;
using platform::AXElement;

// Records time-outs and can replace the position of every element but the
// application's.
class RecordingAccessibility : public ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;

  std::mutex mutex;
  std::vector<std::int32_t> timeoutPids;
  std::optional<platform::AXPoint> positionOverride;

  platform::AXError setMessagingTimeout(const AXElement& e, float s) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      timeoutPids.push_back(e.pid());
    }
    return ForwardingAccessibility::setMessagingTimeout(e, s);
  }
  platform::AXCopyResult copyAttributeValue(const AXElement& e, const std::string& a) override {
    if (a == "AXPosition" && positionOverride && e.id() != 0) {
      return {platform::AXError::success,
              platform::AXAttributeValue::value(
                  platform::AXValue::point(positionOverride->x, positionOverride->y))};
    }
    return ForwardingAccessibility::copyAttributeValue(e, a);
  }
};

class FixedScreen : public platform::Screen {
 public:
  explicit FixedScreen(platform::ScreenRect frame) : frame_(frame) {}
  std::optional<platform::ScreenRect> mainScreenFrame() override { return frame_; }

 private:
  platform::ScreenRect frame_;
};

Desktop desktopOf(testing::DesktopPlatform& p, Accessibility* ax = nullptr,
                  platform::Screen* screen = nullptr) {
  return Desktop{ax ? *ax : *p.accessibility, *p.windowList, *p.workspace,
                 screen ? *screen : *p.screen};
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> ids(const InputMapResult& r) {
  std::vector<std::string> out;
  for (const auto& b : r.inputs) out.push_back(b.id);
  return out;
}

// The desktop of these tests: a 1000 x 800 main screen.
DesktopWorld desktop() {
  DesktopWorld w;
  w.mainScreen(frame(0, 0, 1000, 800));
  return w;
}

TEST(ParallelMap, SameBoxesAsSerialRun) {
  auto p = desktopPlatformFor(testing::fieldGridDesktop(12, 30, 3, 0));
  Desktop desktop = desktopOf(p);
  GrowingQueue pool(12);
  InputMapResult parallel = buildInputMap(desktop, &pool);
  InputMapResult serial = buildInputMap(desktop, nullptr);
  EXPECT_EQ(parallel.inputs.size(), 12u * 30u);
  EXPECT_EQ(ids(parallel), ids(serial));
}

TEST(ParallelMap, EveryJobGetsTheTimeout) {
  DesktopWorld w = desktop();
  w.appWithWindows(
      1, "Notes",
      Json::array({axWindow("a", "A", {0, 0, 300, 300}), axWindow("b", "B", {400, 0, 300, 300})}));
  w.appWithWindows(2, "Mail", Json::array({axWindow("c", "C", {0, 400, 300, 300})}));
  w.listEntry(1, {0, 0, 300, 300});
  w.listEntry(1, {400, 0, 300, 300});
  w.listEntry(2, {0, 400, 300, 300});
  auto p = desktopPlatformFor(w.build());
  RecordingAccessibility ax(*p.accessibility);
  Desktop desktop = desktopOf(p, &ax);
  auto jobs = planWindowJobs(desktop, {0, 0, 1000, 800});
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(ax.timeoutPids, (std::vector<std::int32_t>{1, 1, 2}));
  EXPECT_FALSE(jobs[0].appElement.isNull());
}

// A hung application costs its own job one time-out (its first read, 0.25 s;
// after that the job asks nothing more) while the other jobs go on.
TEST(ParallelMap, HungApplicationsDoNotHoldUpTheOthers) {
  DesktopWorld w = desktop();
  for (int i = 0; i < 4; ++i) {
    Frame f{i * 200.0, 0, 150, 150};
    w.appWithWindows(10 + i, "Stuck",
                     Json::array({axWindow("h" + std::to_string(i), "H", f)}))["hang"] = true;
    w.listEntry(10 + i, f);
  }
  w.appWithWindows(
      20, "Live",
      Json::array({axWindow("l", "L", {0, 300, 500, 300},
                            Json::array({element("AXTextField", "f", {10, 310, 100, 20})}))}));
  w.listEntry(20, {0, 300, 500, 300});
  auto p = desktopPlatformFor(w.build());
  Desktop desktop = desktopOf(p);
  InputMapResult result;
  GrowingQueue pool(12);
  double parallel = secondsOf([&] { result = buildInputMap(desktop, &pool); });
  ASSERT_EQ(result.inputs.size(), 1u);
  EXPECT_EQ(result.inputs[0].appName, "Live");
  // One after another the four hung jobs take 4 x 0.25 s.
  double serial = secondsOf([&] { buildInputMap(desktop, nullptr); });
  EXPECT_GE(parallel, 0.2);
  EXPECT_GE(serial, 0.95);
  EXPECT_LT(parallel, serial / 2);
}

TEST(OneShotFallback, NonFiniteFrameOrDisplay) {
  DesktopWorld w = desktop();
  w.appWithWindows(
      1, "Notes",
      Json::array({axWindow("win", "W", {0, 0, 600, 400},
                            Json::array({element("AXTextField", "f", {10, 10, 100, 20})}))}));
  w.appAt(1)["focused"] = "f";
  w.set("frontmost", 1);
  w.listEntry(1, {0, 0, 600, 400});
  auto p = desktopPlatformFor(w.build());
  RecordingAccessibility ax(*p.accessibility);
  ax.positionOverride = platform::AXPoint{std::nan(""), 10};
  Desktop desktop = desktopOf(p, &ax);
  EXPECT_EQ(oneShotLine(Mode::focusedElement, desktop), kFocusedElementFallbackLine);
  // The signature is still made, without the coordinate.
  EXPECT_EQ(readFocusedElement(desktop).elementHash, "role:AXTextField|y:10|w:100|h:20");
  // A frame that is not a number has no visible part: an empty map.
  EXPECT_EQ(buildFocusedInputMap(desktop).inputs.size(), 0u);

  FixedScreen infinite({0, 0, INFINITY, 800});
  Desktop wide = desktopOf(p, nullptr, &infinite);
  EXPECT_EQ(oneShotLine(Mode::inputMap, wide), kInputMapFallbackLine);
  EXPECT_EQ(oneShotLine(Mode::inputMapFocused, wide), kInputMapFallbackLine);
}

}  // namespace
}  // namespace kestrune::glintscope
