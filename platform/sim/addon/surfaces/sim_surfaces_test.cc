#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "kestrune/platform/platform_exception.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/sim_addon_context.h"
#include "platform/sim/addon/surfaces/sim_frame_timing.h"
#include "platform/sim/addon/surfaces/sim_materials.h"
#include "platform/sim/addon/surfaces/sim_notifications.h"
#include "platform/sim/addon/surfaces/sim_paths.h"

namespace kestrune::sim {
namespace {

SimAddonContext& context() { return SimAddonContext::instance(); }

std::int64_t liveCount(const std::string& kind) {
  auto counts = context().live().counts();
  auto it = counts.find(kind);
  return it == counts.end() ? 0 : it->second;
}

TEST(SimPaths, ElementsAreKeptExactlyAndPathsCountWhileHeld) {
  SimPaths paths(context());
  const auto before = liveCount("path");
  {
    auto path = paths.createMutablePath();
    path->moveTo({1, 2});
    path->addLineTo({3, 4});
    path->addCurveTo({5, 6}, {7, 8}, {9, 10});
    path->addArc({11, 12}, 13, -1.5, 0.25, false);
    path->closeSubpath();
    EXPECT_EQ(liveCount("path"), before + 1);
    const auto elements = path->elements();
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_EQ(elements[2].control2, (platform::Point{7, 8}));
    EXPECT_EQ(elements[3].radius, 13);
    EXPECT_EQ(elements[3].endAngle, 0.25);
    EXPECT_EQ(describePath(path)[4], (Json{{"op", "close"}}));
  }
  EXPECT_EQ(liveCount("path"), before);
}

TEST(SimPaths, RoundedRectangleRefusesCornersThatDoNotFit) {
  SimPaths paths(context());
  EXPECT_NO_THROW(paths.createPathWithRoundedRect({0, 0, 44, 30}, 22, 15));
  struct Case {
    platform::Rect rect;
    double w, h;
  };
  for (const Case& c : {Case{{0, 0, 43.9, 80}, 22, 22}, Case{{0, 0, 300, 30}, 22, 22},
                        Case{{0, 0, 300, 80}, -1, 0}, Case{{0, 0, 300, 80}, std::nan(""), 1}}) {
    EXPECT_THROW(paths.createPathWithRoundedRect(c.rect, c.w, c.h), platform::PlatformException);
  }
}

TEST(SimFrameTiming, TimerFiresOnTheVirtualClockAndStopsWhenInvalidatedFromItsOwnCallback) {
  SimFrameTiming timing(context());
  int fired = 0;
  std::shared_ptr<platform::FrameSource> timer;
  timer = timing.scheduleRepeatingTimer(0.01, [&] {
    if (++fired == 3) {
      timer->invalidate();
      timer.reset();  // the last reference goes inside the callback
    }
  });
  context().mainQueue().advance(std::chrono::milliseconds(100));
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(liveCount("timer"), 0);
}

TEST(SimNotifications, WorkspaceNotificationsReachOnlyTheWorkspaceCentre) {
  SimNotificationCenters centers(context());
  int workspace = 0, app = 0;
  auto a = centers.workspaceCenter().addObserver(platform::kActiveSpaceDidChangeNotification,
                                                 [&] { ++workspace; });
  auto b = centers.defaultCenter().addObserver(platform::kApplicationDidBecomeActiveNotification,
                                               [&] { ++app; });
  auto wrong = centers.defaultCenter().addObserver(platform::kActiveSpaceDidChangeNotification,
                                                   [&] { ++app; });
  EXPECT_EQ(centers.post(platform::kActiveSpaceDidChangeNotification), 1);
  EXPECT_EQ(centers.post(platform::kApplicationDidBecomeActiveNotification), 1);
  EXPECT_EQ(workspace, 1);
  EXPECT_EQ(app, 1);
  centers.defaultCenter().removeObserver(b);
  EXPECT_EQ(centers.post(platform::kApplicationDidBecomeActiveNotification), 0);
  centers.defaultCenter().removeObserver(wrong);
  centers.workspaceCenter().removeObserver(a);
}

// A colour key goes through the same key check as any other key, with the
// platform's own raise.
TEST(SimMaterials, AColourKeyIsCheckedAsEveryKeyIs) {
  auto kit = SimAppKit::create(Json::object(), {});
  SimMaterials materials(context(), kit);
  auto view = kit->createView(kit->classNamed("NSView"), {0, 0, 10, 10});
  auto raised = [](auto set) -> std::pair<std::string, std::string> {
    try {
      set();
    } catch (const platform::PlatformException& e) {
      return {e.name(), e.reason()};
    }
    return {};
  };
  const auto byObject = raised([&] { view->setValueForKey("unknownKey", platform::Value{true}); });
  const auto byMaterials = raised(
      [&] { materials.setColorForKey(*view, "unknownKey", platform::Color::srgb(0, 0, 0, 1)); });
  EXPECT_EQ(byObject.first, "NSUnknownKeyException");
  EXPECT_EQ(byMaterials, byObject);
  EXPECT_EQ(byMaterials.second.rfind("[<NSView> setValue:forUndefinedKey:]: ", 0), 0u)
      << byMaterials.second;
}

}  // namespace
}  // namespace kestrune::sim
