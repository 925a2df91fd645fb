#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kestrune/platform/platform_exception.h"
#include "platform/sim/addon/appkit/sim_appkit.h"
#include "platform/sim/addon/appkit/sim_drag.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/appkit/sim_services.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {
namespace {

using platform::Value;

struct Kit {
  std::vector<Json> actions;
  std::map<std::string, int> live;
  std::set<std::string> failing;
  std::shared_ptr<SimAppKit> kit;

  explicit Kit(Json world = Json::object()) {
    SimAppKitHooks hooks;
    hooks.record = [this](Json a) { actions.push_back(std::move(a)); };
    hooks.check = [this](std::string_view op) {
      if (failing.count(std::string(op)))
        throw platform::PlatformException("NSGenericException", std::string(op));
    };
    hooks.live = [this](const std::string& kind, const void*, bool added) {
      live[kind] += added ? 1 : -1;
    };
    kit = SimAppKit::create(world, std::move(hooks));
  }
  ~Kit() { kit->closeAllWindows(); }
  SimAppKit* operator->() { return kit.get(); }
};

Json hostSpec() {
  return Json::parse(R"({"frame": [0, 800, 600, 200], "contentView": {"subviews": [
      {"class": "NSVisualEffectView", "maskImage": true, "autoresizingMask": 18},
      {"frame": [10, 10, 50, 50]}]}})");
}

TEST(SimAppKitTest, HandlesFindLiveViewsOnlyAndClosedWindowsLetGo) {
  Kit kit;
  std::uintptr_t address = 0;
  {
    auto window = kit->createHostWindow(hostSpec());
    auto content = window->contentViewInternal();
    address = reinterpret_cast<std::uintptr_t>(content.get());
    EXPECT_EQ(kit->viewAtAddress(address), content);
    EXPECT_EQ(content->window(), window);
    EXPECT_EQ(kit->viewAtAddress(address + 1), nullptr);
    EXPECT_TRUE(kit->closeWindow(window->objectId()));
  }
  EXPECT_EQ(kit->viewAtAddress(address), nullptr);
  EXPECT_EQ(kit.live["window"], 0);
  EXPECT_EQ(kit.live["view"], 0);
}

TEST(SimAppKitTest, ViewsMoveBetweenSuperviewsAndKeepTheirPlace) {
  Kit kit;
  auto window = kit->createHostWindow(hostSpec());
  auto content = window->contentViewInternal();
  auto subviews = content->subviews();
  auto a = subviews[0], b = subviews[1];
  auto c = kit->createView(kit->classNamed("NSView"), {0, 0, 5, 5});
  content->addSubview(c, platform::Ordering::below, nullptr);
  EXPECT_EQ(content->subviews(), (std::vector<std::shared_ptr<platform::View>>{c, a, b}));
  content->addSubview(c, platform::Ordering::above, a);
  EXPECT_EQ(content->subviews(), (std::vector<std::shared_ptr<platform::View>>{a, c, b}));
  b->addSubview(c);
  EXPECT_EQ(content->subviews().size(), 2u);
  EXPECT_EQ(c->superview(), b);
  EXPECT_TRUE(c->isDescendantOf(*content));
  EXPECT_EQ(content->superview(),
            window->frameView());  // the frame view sits above the content view
}

TEST(SimAppKitTest, ContentViewReplacementDetachesAndResizingFollowsMasks) {
  Kit kit;
  auto window = kit->createHostWindow(hostSpec());
  auto old = window->contentViewInternal();
  auto effect = old->subviews()[0];
  window->setFrameInternal({0, 700, 800, 300});
  EXPECT_EQ(effect->frame(), (platform::Rect{0, 0, 800, 300}));  // width and height sizable
  EXPECT_EQ(old->subviews()[1]->frame(), (platform::Rect{10, 10, 50, 50}));  // fixed
  auto fresh = kit->createView(kit->classNamed("NSView"), {5, 5, 1, 1});
  window->setContentView(fresh);
  EXPECT_EQ(old->superview(), nullptr);
  EXPECT_EQ(old->window(), nullptr);
  EXPECT_EQ(fresh->frame(), (platform::Rect{0, 0, 800, 300}));
}

TEST(SimAppKitTest, MethodTablesFollowTheRuntimesRules) {
  Kit kit(Json::parse(R"({"appkit": {"classes": [
      {"name": "HostWindow", "superclass": "NSWindow"},
      {"name": "BorderlessWindow", "superclass": "HostWindow", "methods": {"canBecomeKeyWindow": false}},
      {"name": "RootWindow", "superclass": null, "kind": "window"}]}})"));
  auto host = kit->classNamed("HostWindow");
  auto inherited = host->instanceMethod("canBecomeKeyWindow");
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->implementation->name(), "NSWindow canBecomeKeyWindow");
  EXPECT_FALSE(kit->classNamed("RootWindow")->instanceMethod("canBecomeKeyWindow"));

  auto mine = std::make_shared<platform::Implementation>(
      "mine", [](platform::Object&, std::string_view) { return true; });
  EXPECT_TRUE(host->addMethod("canBecomeKeyWindow", mine, inherited->typeEncoding));
  EXPECT_FALSE(host->addMethod("canBecomeKeyWindow", mine, ""));  // defined here now
  auto borderless = kit->classNamed("BorderlessWindow");
  auto own = borderless->instanceMethod("canBecomeKeyWindow")->implementation;
  EXPECT_EQ(borderless->replaceMethod("canBecomeKeyWindow", mine, ""), own);
  EXPECT_EQ(kit->classNamed("NSPanel")->replaceMethod("canBecomeKeyWindow", mine, ""),
            nullptr);  // added

  static char key;
  host->setAssociatedObject(&key, Value{own});
  EXPECT_EQ(std::get<platform::ImplementationRef>(host->associatedObject(&key)), own);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(borderless->associatedObject(&key)));
}

TEST(SimAppKitTest, KeyStatusWaitsForAnActiveApplicationAndTheClassesAnswer) {
  Kit kit(Json::parse(R"({"appkit": {"classes": [
      {"name": "BorderlessWindow", "superclass": "NSWindow", "methods": {"canBecomeKeyWindow": false}}]}})"));
  auto normal = kit->createHostWindow(Json::object());
  auto borderless = kit->createHostWindow({{"class", "BorderlessWindow"}});
  borderless->makeKeyAndOrderFront();
  EXPECT_FALSE(borderless->isKeyWindow());
  kit->setActive(false);
  normal->makeKeyAndOrderFront();
  EXPECT_FALSE(normal->isKeyWindow());
  kit->setActive(true);
  EXPECT_TRUE(normal->isKeyWindow());
  normal->resignKeyWindow();
  EXPECT_FALSE(normal->isKeyWindow());
}

TEST(SimAppKitTest, SelectorsSignaturesAndKeysComeFromTheClassChain) {
  Kit kit(Json::parse(R"({"appkit": {"classes": [
      {"name": "OldWindow", "superclass": "NSWindow", "selectors": {"_setCornerRadius:": "noSignature", "_cornerRadius": false}},
      {"name": "Tinted", "superclass": "NSView", "kind": "view", "keys": {"style": "ok", "tintColor": "raise"}}]}})"));
  auto window = kit->createHostWindow({{"class", "OldWindow"}});
  EXPECT_TRUE(window->respondsToSelector("_setCornerRadius:"));
  EXPECT_FALSE(window->hasMethodSignature("_setCornerRadius:"));
  EXPECT_FALSE(window->respondsToSelector("_cornerRadius"));
  EXPECT_THROW(window->invoke("_cornerRadius", {}), platform::PlatformException);

  auto normal = kit->createHostWindow(Json::object());
  Value radius{12.5};
  normal->invoke("_setCornerRadius:", std::span<const Value>(&radius, 1));
  EXPECT_EQ(std::get<double>(normal->invoke("_cornerRadius", {})), 12.5);

  auto view = kit->createView(kit->classNamed("Tinted"), {});
  view->setValueForKey("style", Value{std::int64_t{0}});
  EXPECT_THROW(view->setValueForKey("tintColor", Value{true}), platform::PlatformException);
  try {
    view->setValueForKey("unknown", Value{true});
    FAIL();
  } catch (const platform::PlatformException& e) {
    EXPECT_EQ(e.name(), "NSUnknownKeyException");
  }
}

TEST(SimAppKitTest, EveryOperationCanBeMadeToRaise) {
  Kit kit;
  auto window = kit->createHostWindow(hostSpec());
  kit.failing.insert("Window.contentView");
  EXPECT_THROW(window->contentView(), platform::PlatformException);
  kit.failing.insert("Layer.setCornerRadius");
  auto content = window->contentViewInternal();
  content->setWantsLayer(true);
  EXPECT_THROW(content->layer()->setCornerRadius(3), platform::PlatformException);
}

int gRawCalls = 0;
platform::OSStatus rawHandler(const platform::AppleEvent&, platform::AppleEvent*, std::intptr_t) {
  ++gRawCalls;
  return 0;
}

struct ManagerHandler : platform::AppleEventHandlerObject {
  int calls = 0;
  void handleAppleEvent(const platform::AppleEvent&, platform::AppleEvent*) override { ++calls; }
};

TEST(SimAppKitTest, TheManagersHandlerTakesTheRawOnesPlaceForTheSameEvent) {
  Kit kit;
  auto& events = kit->appleEvents();
  auto& sim = kit->simAppleEvents();
  EXPECT_EQ(sim.deliverGetURL({{"url", "kestrune://x"}}, "current")["delivered"], false);
  EXPECT_EQ(events.installEventHandler(platform::kInternetEventClass, platform::kAEGetURL,
                                       &rawHandler, 0, false),
            0);
  sim.deliverGetURL({{"url", "kestrune://x"}}, "current");
  EXPECT_EQ(gRawCalls, 1);
  auto manager = std::make_shared<ManagerHandler>();
  events.setEventHandler(manager, platform::kInternetEventClass, platform::kAEGetURL);
  EXPECT_EQ(sim.deliverGetURL({{"url", "kestrune://x"}}, "current")["route"], "manager");
  EXPECT_EQ(manager->calls, 1);
  EXPECT_EQ(sim.deliverGetURL({{"url", "kestrune://x"}}, "raw")["route"], "raw");
  EXPECT_EQ(gRawCalls, 2);
}

TEST(SimAppKitTest, ParametersCoerceToTextOrReportTheirStatus) {
  Kit kit;
  auto& events = kit->appleEvents();
  struct Probe : platform::AppleEventHandlerObject {
    platform::AppleEvents& events;
    std::vector<platform::OSStatus> statuses;
    std::vector<std::optional<std::string>> strings;
    explicit Probe(platform::AppleEvents& e) : events(e) {}
    void handleAppleEvent(const platform::AppleEvent& event, platform::AppleEvent*) override {
      platform::AEDesc desc;
      statuses.push_back(
          events.getParamDesc(event, platform::keyDirectObject, platform::typeUTF8Text, desc));
      strings.push_back(events.paramStringValue(event, platform::keyDirectObject));
      if (statuses.back() == 0) {
        std::string data(events.getDescDataSize(desc), '\0');
        events.getDescData(desc, data.data(), data.size());
        EXPECT_EQ(data.size(), 3u);
      }
    }
  };
  auto probe = std::make_shared<Probe>(events);
  events.setEventHandler(probe, platform::kInternetEventClass, platform::kAEGetURL);
  auto& sim = kit->simAppleEvents();
  sim.deliverGetURL(Json::parse(R"({"bytes": [97, 0, 98]})"), "current");
  sim.deliverGetURL(Json::parse(R"({"url": "abc", "type": "bin "})"), "current");
  sim.deliverGetURL(Json::parse(R"({"noParam": true})"), "current");
  sim.deliverGetURL(Json::parse(R"({"bytes": [255, 254, 97]})"), "current");
  EXPECT_EQ(probe->statuses, (std::vector<platform::OSStatus>{0, -1700, -1701, 0}));
  EXPECT_EQ(probe->strings[0], std::string("a\0b", 3));
  EXPECT_EQ(probe->strings[1], std::nullopt);
  EXPECT_EQ(probe->strings[3], std::nullopt);      // not UTF-8: no string form
  EXPECT_EQ(kit.live["appleEventDescriptor"], 2);  // the probe never disposed of them
}

TEST(SimAppKitTest, ActivitiesAreListedUntilEndedAndMayGiveNoToken) {
  Kit kit(Json::parse(R"({"appkit": {"activities": {"failBegin": [2]}}})"));
  auto& activities = kit->activities();
  auto first = activities.begin(platform::kActivityUserInitiated, "one");
  EXPECT_TRUE(first);
  EXPECT_FALSE(activities.begin(platform::kActivityUserInitiated, "two"));
  EXPECT_EQ(kit->simActivities().describe().size(), 1u);
  activities.end(first);
  EXPECT_EQ(kit->simActivities().describe().size(), 0u);
  EXPECT_EQ(kit.live["activity"], 0);
}

TEST(SimAppKitTest, MalformedSectionsAreWorldErrors) {
  for (const char* text :
       {R"({"appkit": {"classes": {}}})",
        R"({"appkit": {"classes": [{"name": "X", "superclass": "Nope"}]}})",
        R"({"appkit": {"classes": [{"name": "X", "methods": {"canBecomeKeyWindow": 1}}]}})"}) {
    EXPECT_THROW(Kit(Json::parse(text)), WorldError) << text;
  }
}

TEST(SimAppKitTest, SystemVersionChangesWhileRunning) {
  Kit kit(Json::parse(R"({"system": {"osVersion": "15.4"}})"));
  EXPECT_FALSE(kit->isOperatingSystemAtLeast({26, 0, 0}));
  kit->setOsVersion("26.0");
  EXPECT_TRUE(kit->isOperatingSystemAtLeast({26, 0, 0}));
}

struct RecordingDestination : platform::DraggingDestination {
  std::vector<std::string> calls;
  std::uint64_t answer = platform::kDragOperationCopy;
  std::uint64_t draggingEntered(platform::DraggingInfo&) override {
    return calls.push_back("entered"), answer;
  }
  std::uint64_t draggingUpdated(platform::DraggingInfo&) override {
    return calls.push_back("updated"), answer;
  }
  void draggingExited(platform::DraggingInfo*) override { calls.push_back("exited"); }
  void draggingEnded(platform::DraggingInfo&) override { calls.push_back("ended"); }
  bool performDragOperation(platform::DraggingInfo&) override {
    return calls.push_back("perform"), true;
  }
};

TEST(SimDragTest, MonitorsFollowTheActiveStateAndViewsNeedAWindowThatTakesTheMouse) {
  Kit kit;
  auto window = kit->createHostWindow(Json::parse(R"({"frame": [0, 0, 100, 100]})"));
  auto content = window->contentViewInternal();
  auto destination = std::make_shared<RecordingDestination>();
  content->registerForDraggedTypes({platform::kPasteboardTypeFileURL});
  content->setDraggingDestination(destination);
  std::vector<std::string> heard;
  auto& drag = kit->simDrag();
  auto local = drag.addLocalMonitor(platform::kDragMonitorMask, [&](const auto& e) {
    heard.push_back("local " + std::to_string(e.type));
  });
  auto global = drag.addGlobalMonitor(platform::kDragMonitorMask, [&](const auto& e) {
    heard.push_back("global " + std::to_string(e.type));
  });

  drag.begin(Json::parse(R"({"files": ["/a"]})"));
  window->setIgnoresMouseEvents(true);
  drag.move({50, 50}, "left");
  EXPECT_TRUE(destination->calls.empty());  // the window lets the mouse through
  window->setIgnoresMouseEvents(false);
  drag.move({50, 50}, "left");
  drag.move({60, 50}, "left");
  kit->setActive(false);
  drag.move({200, 50}, "right");
  drag.move({60, 50}, "left");
  drag.release("viewFirst", "other");
  EXPECT_EQ(destination->calls, (std::vector<std::string>{"entered", "updated", "exited", "entered",
                                                          "perform", "ended"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"local 6", "local 6", "local 6", "global 7",
                                             "global 6", "global 26"}));

  auto pasteboard = drag.pasteboardNamed(platform::kPasteboardNameDrag);
  EXPECT_EQ(pasteboard->changeCount(), 1);
  EXPECT_EQ(pasteboard->types(), (std::vector<std::string>{platform::kPasteboardTypeFileURL,
                                                           platform::kPasteboardTypeURL}));
  drag.removeMonitor(local);
  drag.removeMonitor(global);
  EXPECT_EQ(kit.live["eventMonitor"], 0);
}

}  // namespace
}  // namespace kestrune::sim
