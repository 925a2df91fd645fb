#include "platform/sim/addon/sim_addon_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/platform_exception.h"

namespace kestrune::sim {
namespace {

// The process's context on the built-in world (KESTRUNE_SIM_WORLD unset).
SimAddonContext& freshContext() {
  ::unsetenv("KESTRUNE_SIM_WORLD");
  auto& context = SimAddonContext::instance();
  context.reset();
  return context;
}

std::vector<int> raisingCalls(SimAddonContext& context, const std::string& op, int calls) {
  std::vector<int> raised;
  for (int call = 1; call <= calls; ++call) {
    try {
      context.faults().check(op);
    } catch (const platform::PlatformException& e) {
      EXPECT_EQ(e.name(), "NSGenericException");
      raised.push_back(call);
    }
  }
  return raised;
}

TEST(FaultPlan, RaisesAlwaysOrOnTheListedCallsAndLogsEachRaise) {
  auto& context = freshContext();
  context.faults().set("a", Json(true), "NSGenericException", "");
  context.faults().set("b", Json::array({2, 4}), "NSGenericException", "b broke");
  context.faults().set("c", Json(false), "NSGenericException", "");
  EXPECT_EQ(raisingCalls(context, "a", 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(raisingCalls(context, "b", 5), (std::vector<int>{2, 4}));
  EXPECT_EQ(raisingCalls(context, "c", 2), (std::vector<int>{}));
  EXPECT_EQ(raisingCalls(context, "unscripted", 2), (std::vector<int>{}));
  auto actions = context.actions();
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[3]["target"], "b");
  EXPECT_EQ(actions[3]["call"], 2);
  EXPECT_TRUE(actions[3].contains("vt"));
  context.faults().set("b", Json(true), "NSGenericException", "");  // a new rule counts afresh
  EXPECT_EQ(raisingCalls(context, "b", 1), (std::vector<int>{1}));
  context.reset();
  EXPECT_EQ(raisingCalls(context, "a", 1), (std::vector<int>{}));
  EXPECT_TRUE(context.actions().empty());
}

TEST(SimAddonContext, ARefusedSectionIsPutBackAndTheAreasToldAgain) {
  auto& context = freshContext();
  std::vector<std::string> seen;
  int id = context.subscribe([&] {
    Json section = context.section("probe");
    seen.push_back(section.dump());
    if (section.contains("bad")) throw WorldError("probe: bad");
  });
  context.configure({{"probe", {{"good", 1}}}});
  EXPECT_THROW(context.configure({{"probe", {{"bad", 1}}}, {"other", 2}}), WorldError);
  EXPECT_EQ(context.section("probe"), Json({{"good", 1}}));
  EXPECT_EQ(context.section("other"), Json::object());
  context.unsubscribe(id);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"good":1})", R"({"bad":1})", R"({"good":1})"}));
  context.reset();
  EXPECT_EQ(context.section("probe"), Json::object());
}

TEST(LiveObjects, CountsPerKindAndKnowsTheAddresses) {
  auto& context = freshContext();
  int a = 0, b = 0;
  {
    LiveToken first(context, "widget", &a);
    LiveToken second(context, "widget", &b);
    EXPECT_EQ(context.live().counts()["widget"], 2);
    EXPECT_TRUE(context.live().contains("widget", &a));
    EXPECT_FALSE(context.live().contains("gadget", &a));
  }
  EXPECT_EQ(context.live().counts()["widget"], 0);
  EXPECT_FALSE(context.live().contains("widget", &b));
}

TEST(LiveObjects, CountsAWatchedObjectOnceUntilItsOwnersLetItGo) {
  auto& context = freshContext();
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  context.live().watch("delegate", first);
  context.live().watch("delegate", first);
  context.live().watch("delegate", second);
  context.live().watch("delegate", std::weak_ptr<int>());
  EXPECT_EQ(context.live().counts()["delegate"], 2);
  EXPECT_TRUE(context.live().contains("delegate", first.get()));
  first.reset();
  EXPECT_EQ(context.live().counts()["delegate"], 1);
  second.reset();
  EXPECT_EQ(context.live().counts()["delegate"], 0);
}

}  // namespace
}  // namespace kestrune::sim
