#include "platform/sim/desktop/sim_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "kestrune/platform/desktop_helpers.h"
#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/run_loop.h"
#include "platform/sim/sim_image.h"
#include "testing/desktop_world.h"
#include "testing/synthetic_world.h"

namespace kestrune::sim {
namespace {

using namespace std::chrono_literals;
using platform::AXElement;
using platform::AXError;
using platform::WorkspaceNotification;
using testing::DesktopWorld;
using testing::element;
using testing::frame;
using testing::staticText;
using testing::textArea;
using testing::textField;

// Notes (412) with two windows, Safari (501) with one, and the Dock.
DesktopWorld sampleDesktop() {
  DesktopWorld w;
  w.set("messagingTimeout", 0.5);
  w.app(412, "Notes", "com.apple.Notes");
  w.window(412, "notes.main", "Groceries", frame(100, 80, 900, 600),
           {textArea("notes.body", frame(120, 140, 860, 500), "milk, eggs"),
            element("AXButton",
                    {{"id", "notes.add"}, {"title", "Add"}, {"frame", frame(120, 100, 40, 20)}})});
  w.window(412, "notes.second", "Ideas", frame(300, 200, 700, 500),
           {textField("notes.search", frame(320, 220, 200, 24), "")});
  w.focus(412, "notes.body");
  w.app(501, "Safari", "com.apple.Safari");
  w.window(501, "safari.main", "Example", frame(0, 30, 1400, 900),
           {element("AXTextField", {{"id", "safari.address"},
                                    {"url", "https://example.com/"},
                                    {"frame", frame(300, 40, 600, 24)}})});
  w.activate(412);
  w.dock(true, frame(400, 910, 700, 70));
  return w;
}

struct Fixture {
  explicit Fixture(const Json& world, bool withLoop = true) {
    auto context = std::make_shared<SimContext>(SimContext{
        SimWorld::fromText(world.dump()), ActionLog(""), withLoop ? &mainThread : nullptr});
    sim = DesktopSim::create(context);
    ax = sim->makeAccessibility();
    windows = sim->makeWindowList();
    workspace = sim->makeWorkspace();
    screen = sim->makeScreen();
  }
  ~Fixture() {
    ax.reset();
    windows.reset();
    workspace.reset();
    screen.reset();
    sim.reset();
  }
  // Runs the main loop until `condition` holds (or 3 s pass).
  bool runUntil(const std::function<bool()>& condition) {
    return pollWithRunLoop(loop, condition, 3s, 5ms);
  }
  AXElement named(const std::string& id) {
    auto [pid, eid] = lookup(id);
    return sim->makeElement(pid, eid);
  }
  std::pair<std::int32_t, std::uint64_t> lookup(const std::string& id) {
    // The focused element of an app is reachable by name through a
    // set-attribute-free path: walk every app tree.
    for (auto app : workspace->runningApplications()) {
      std::pair<std::int32_t, std::uint64_t> found{0, 0};
      platform::WalkOptions options;
      options.maxDepth = 50;
      platform::walkElementTree(
          *ax, ax->applicationElement(app->processIdentifier()), options,
          [&](const AXElement& e, const std::string&, std::int64_t) {
            auto a = ax->copyAttributeValue(e, "AXIdentifier");
            if (a.ok() && a.value.asString() && *a.value.asString() == "id:" + id) {
              found = {e.pid(), e.id()};
              return platform::WalkStep::stop;
            }
            return platform::WalkStep::enter;
          });
      if (found.first) return found;
    }
    return {0, 0};
  }

  RunLoop loop;
  platform::RunLoopDispatcher mainThread{loop};
  std::shared_ptr<DesktopSim> sim;
  std::unique_ptr<platform::Accessibility> ax;
  std::unique_ptr<platform::WindowList> windows;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::Screen> screen;
};

// Gives every element an identifier "id:<world id>" so tests can find them.
Json tagged(Json world) {
  std::function<void(Json&)> tag = [&](Json& e) {
    if (e.contains("id")) e["identifier"] = "id:" + e["id"].get<std::string>();
    if (e.contains("children")) {
      for (auto& c : e["children"]) tag(c);
    }
  };
  for (auto& app : world["desktop"]["apps"]) tag(app);
  return world;
}

// A simulation without a main run loop.
std::shared_ptr<DesktopSim> simFor(SimWorld world) {
  return DesktopSim::create(
      std::make_shared<SimContext>(SimContext{std::move(world), ActionLog(""), nullptr}));
}

AXElement focusedOf(Fixture& f, std::int32_t pid) {
  return platform::focusedElement(*f.ax, f.ax->applicationElement(pid)).element;
}

// --- identity ---

TEST(SimDesktopIdentity, HandlesToOneElementCompareEqualAcrossReads) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement app1 = f.ax->applicationElement(412);
  AXElement app2 = f.ax->applicationElement(412);
  EXPECT_EQ(app1, app2);
  EXPECT_EQ(AXElement::Hash()(app1), AXElement::Hash()(app2));
  EXPECT_NE(app1.reference(), app2.reference());

  AXElement focused1 = focusedOf(f, 412);
  AXElement focused2 = focusedOf(f, 412);
  ASSERT_FALSE(focused1.isNull());
  EXPECT_EQ(focused1, focused2);
  EXPECT_EQ(focused1, f.named("notes.body"));

  auto windows = f.ax->copyAttributeValue(app1, "AXWindows").value.asElementArray();
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 2u);
  auto children = platform::copyChildren(*f.ax, (*windows)[0]);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0], focused1);
  EXPECT_NE(children[0], children[1]);
  auto parent = f.ax->copyAttributeValue(children[1], "AXParent");
  ASSERT_TRUE(parent.ok());
  EXPECT_EQ(*parent.value.asElement(), (*windows)[0]);
  auto window = f.ax->copyAttributeValue(children[1], "AXWindow");
  EXPECT_EQ(*window.value.asElement(), (*windows)[0]);
  auto appParent = f.ax->copyAttributeValue((*windows)[0], "AXParent");
  EXPECT_EQ(*appParent.value.asElement(), app1);
  EXPECT_NE(f.ax->applicationElement(501), app1);
  EXPECT_TRUE(AXElement() == AXElement());
  EXPECT_FALSE(AXElement() == app1);
}

TEST(SimDesktopIdentity, ChildrenAndWindowsComeInWorldOrder) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement app = f.ax->applicationElement(412);
  auto windows = platform::copyChildren(*f.ax, app);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(platform::copyStringAttribute(*f.ax, windows[0], "AXTitle"), "Groceries");
  EXPECT_EQ(platform::copyStringAttribute(*f.ax, windows[1], "AXTitle"), "Ideas");
  auto main = f.ax->copyAttributeValue(app, "AXMainWindow");
  EXPECT_EQ(*main.value.asElement(), windows[0]);
  auto focusedWindow = f.ax->copyAttributeValue(app, "AXFocusedWindow");
  EXPECT_EQ(*focusedWindow.value.asElement(), windows[0]);
}

// --- error codes ---

TEST(SimDesktopErrors, CodesOfTheReadsCallersTellApart) {
  DesktopWorld w = sampleDesktop();
  w.app(600, "Blank", "com.example.blank");
  w.app(601, "NullFocus", "com.example.null", {{"focused", nullptr}});
  w.app(602, "Broken", "com.example.broken", {{"errors", {{"AXFocusedUIElement", -25200}}}});
  Fixture f(tagged(w.build()));
  struct Case {
    std::int32_t pid;
    std::string attribute;
    AXError error;
    bool nullValue;
  };
  for (const auto& c :
       std::vector<Case>{{600, "AXFocusedUIElement", AXError::noValue, false},
                         {601, "AXFocusedUIElement", AXError::success, true},
                         {602, "AXFocusedUIElement", AXError::failure, false},
                         {9999, "AXFocusedUIElement", AXError::cannotComplete, false},
                         {412, "AXNoSuchThing", AXError::attributeUnsupported, false},
                         {412, "AXTitle", AXError::success, false}}) {
    auto read = f.ax->copyAttributeValue(f.ax->applicationElement(c.pid), c.attribute);
    EXPECT_EQ(read.error, c.error) << c.pid << " " << c.attribute;
    EXPECT_EQ(read.value.isNull(), c.nullValue || !read.ok()) << c.pid << " " << c.attribute;
  }
  EXPECT_EQ(platform::code(AXError::noValue), -25212);
  EXPECT_EQ(platform::code(AXError::apiDisabled), -25211);
  EXPECT_EQ(f.ax->copyAttributeValue(AXElement(), "AXRole").error, AXError::illegalArgument);
  // A title that is absent has no value; a button has no "AXValue" either.
  EXPECT_EQ(f.ax->copyAttributeValue(f.named("notes.add"), "AXValue").error, AXError::noValue);
}

TEST(SimDesktopErrors, AnUntrustedProcessGetsTheDisabledCodeEverywhere) {
  DesktopWorld w = sampleDesktop();
  w.set("trusted", false);
  Fixture f(w.build());
  EXPECT_FALSE(f.ax->isProcessTrusted());
  AXElement app = f.ax->applicationElement(412);
  EXPECT_EQ(f.ax->copyAttributeValue(app, "AXFocusedUIElement").error, AXError::apiDisabled);
  EXPECT_EQ(f.ax->copyMultipleAttributeValues(app, {"AXRole"}, 0).error, AXError::apiDisabled);
  EXPECT_EQ(f.ax->createObserver(412, [](auto&, auto&, auto&, void*) {}).error,
            AXError::apiDisabled);
  // The workspace and the window list do not need the permission.
  EXPECT_TRUE(f.workspace->frontmostApplication());
  EXPECT_TRUE(f.windows->copyWindowList(platform::kWindowListOptionOnScreenOnly, 0));
}

TEST(SimDesktopErrors, SeveralAttributesInOneRequestMarkEachFailedEntry) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement button = f.named("notes.add");
  auto read =
      f.ax->copyMultipleAttributeValues(button, {"AXRole", "AXValue", "AXChildren", "AXBogus"}, 0);
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read.values.size(), 4u);
  EXPECT_EQ(*read.values[0].asString(), "AXButton");
  EXPECT_EQ(read.values[1].asErrorMarker(), AXError::noValue);
  EXPECT_TRUE(read.values[2].asElementArray());
  EXPECT_EQ(read.values[3].asErrorMarker(), AXError::attributeUnsupported);
  auto helpers = platform::copyAttributeValues(*f.ax, button, {"AXRole", "AXValue"});
  EXPECT_TRUE(helpers[0]);
  EXPECT_FALSE(helpers[1]);
  auto stop = f.ax->copyMultipleAttributeValues(
      button, {"AXRole", "AXValue"}, platform::kAXCopyMultipleAttributeOptionStopOnError);
  EXPECT_EQ(stop.error, AXError::noValue);
}

TEST(SimDesktopErrors, RemovedElementsAreInvalid) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement search = f.named("notes.search");
  ASSERT_EQ(platform::copyStringAttribute(*f.ax, search, "AXRole"), "AXTextField");
  ASSERT_EQ(f.sim->applyControl({{"op", "remove-window"}, {"element", "notes.second"}}),
            std::nullopt);
  EXPECT_EQ(f.ax->copyAttributeValue(search, "AXRole").error, AXError::invalidUIElement);
  EXPECT_EQ(platform::copyChildren(*f.ax, f.ax->applicationElement(412)).size(), 1u);
}

// --- values ---

TEST(SimDesktopValues, WrappedValuesConvertOnlyToTheirOwnType) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement body = f.named("notes.body");
  auto position = f.ax->copyAttributeValue(body, "AXPosition");
  ASSERT_TRUE(position.value.isAXValue());
  EXPECT_EQ(position.value.asAXValue()->type(), platform::AXValueType::cgPoint);
  EXPECT_EQ(position.value.asPoint(), (platform::AXPoint{120, 140}));
  EXPECT_FALSE(position.value.asSize());
  EXPECT_EQ(platform::elementFrame(*f.ax, body), (platform::ScreenRect{120, 140, 860, 500}));
  auto url = f.ax->copyAttributeValue(f.named("safari.address"), "AXURL");
  ASSERT_TRUE(url.value.isURL());
  EXPECT_EQ(*url.value.asURL(), "https://example.com/");
  EXPECT_FALSE(url.value.isString());
}

TEST(SimDesktopValues, StringForRangeCountsUtf16Units) {
  DesktopWorld w;
  w.app(7, "Editor", "com.example.editor");
  w.window(7, "ed.main", "Doc", frame(0, 0, 500, 500),
           {element("AXTextArea", {{"id", "ed.text"},
                                   {"identifier", "id:ed.text"},
                                   {"text", "h\u00e9\xf0\x9f\x98\x80z"},
                                   {"attributes", {{"AXNumberOfCharacters", 5}}}})});
  Fixture f(tagged(w.build()));
  AXElement text = f.named("ed.text");
  auto range = [&](std::int64_t l, std::int64_t n) {
    return f.ax->copyParameterizedAttributeValue(
        text, "AXStringForRange",
        platform::AXAttributeValue::value(platform::AXValue::range(l, n)));
  };
  EXPECT_EQ(*range(0, 5).value.asString(), "h\u00e9\xf0\x9f\x98\x80z");
  EXPECT_EQ(*range(2, 2).value.asString(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(range(0, 6).error, AXError::illegalArgument);
  EXPECT_EQ(range(3, 1).error, AXError::illegalArgument);  // half a surrogate pair
  EXPECT_EQ(f.ax->copyParameterizedAttributeValue(text, "AXStringForRange", {}).error,
            AXError::illegalArgument);
  EXPECT_EQ(f.ax->copyAttributeValue(text, "AXValue").error, AXError::noValue);
}

// --- writes and actions ---

TEST(SimDesktopWrites, FocusMovesAndIsReadBack) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement search = f.named("notes.search");
  auto settable = f.ax->isAttributeSettable(search, "AXFocused");
  ASSERT_TRUE(settable.ok());
  EXPECT_TRUE(settable.settable);
  EXPECT_FALSE(f.ax->isAttributeSettable(f.named("notes.add"), "AXValue").settable);
  ASSERT_EQ(f.ax->setAttributeValue(search, "AXFocused", platform::AXAttributeValue::boolean(true)),
            AXError::success);
  EXPECT_EQ(focusedOf(f, 412), search);
  auto window = f.ax->copyAttributeValue(f.ax->applicationElement(412), "AXFocusedWindow");
  EXPECT_EQ(*window.value.asElement(), f.named("notes.second"));
  ASSERT_EQ(
      f.ax->setAttributeValue(search, "AXSelectedTextRange",
                              platform::AXAttributeValue::value(platform::AXValue::range(3, 0))),
      AXError::success);
  EXPECT_EQ(f.ax->copyAttributeValue(search, "AXSelectedTextRange").value.asRange(),
            (platform::AXRange{3, 0}));
  EXPECT_EQ(f.ax->setAttributeValue(search, "AXSelectedTextRange",
                                    platform::AXAttributeValue::integer(3)),
            AXError::illegalArgument);
}

TEST(SimDesktopWrites, FocusRedirectsIgnoresAndFailsAsTheWorldSays) {
  DesktopWorld w;
  w.app(8, "Chat", "com.example.chat");
  w.window(8, "chat.main", "Chat", frame(0, 0, 800, 600),
           {element("AXGroup", {{"id", "chat.box"},
                                {"settable", {"AXFocused"}},
                                {"focusLandsOn", "chat.input"},
                                {"children", {textField("chat.input", frame(10, 500, 700, 30))}}}),
            textField("chat.stuck", frame(10, 10, 100, 30), "", {{"focusIgnored", true}}),
            textField("chat.broken", frame(10, 50, 100, 30), "",
                      {{"setErrors", {{"AXFocused", -25200}}}})});
  Fixture f(tagged(w.build()));
  auto yes = platform::AXAttributeValue::boolean(true);
  EXPECT_EQ(f.ax->setAttributeValue(f.named("chat.box"), "AXFocused", yes), AXError::success);
  EXPECT_EQ(focusedOf(f, 8), f.named("chat.input"));
  EXPECT_EQ(f.ax->setAttributeValue(f.named("chat.stuck"), "AXFocused", yes), AXError::success);
  EXPECT_EQ(focusedOf(f, 8), f.named("chat.input"));
  EXPECT_EQ(f.ax->setAttributeValue(f.named("chat.broken"), "AXFocused", yes), AXError::failure);
}

TEST(SimDesktopWrites, ManualAccessibilityRevealsTheTree) {
  DesktopWorld w;
  w.app(9, "Electron", "com.example.electron", {{"needsManualAccessibility", true}});
  w.window(9, "el.main", "App", frame(0, 0, 800, 600),
           {textField("el.input", frame(10, 10, 300, 30))});
  Fixture f(w.build());
  AXElement app = f.ax->applicationElement(9);
  EXPECT_TRUE(f.ax->copyAttributeValue(app, "AXWindows").value.asElementArray()->empty());
  EXPECT_EQ(f.ax->setAttributeValue(app, "AXManualAccessibility",
                                    platform::AXAttributeValue::boolean(true)),
            AXError::success);
  EXPECT_EQ(f.ax->copyAttributeValue(app, "AXWindows").value.asElementArray()->size(), 1u);
}

TEST(SimDesktopWrites, RaiseMakesTheWindowMainAndFrontmost) {
  Fixture f(tagged(sampleDesktop().build()));
  AXElement second = f.named("notes.second");
  EXPECT_EQ(f.ax->performAction(f.named("notes.body"), "AXRaise"), AXError::actionUnsupported);
  ASSERT_EQ(f.ax->performAction(second, "AXRaise"), AXError::success);
  auto main = f.ax->copyAttributeValue(f.ax->applicationElement(412), "AXMainWindow");
  EXPECT_EQ(*main.value.asElement(), second);
  auto list = f.windows->copyWindowList(platform::kWindowListOptionOnScreenOnly, 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().name, "Ideas");
}

// --- time ---

TEST(SimDesktopTime, ReadsOfAHungAppGiveUpAfterTheReferenceTimeout) {
  DesktopWorld w = sampleDesktop();
  w.set("messagingTimeout", 0.6);
  w.appAt(501)["hang"] = true;
  w.appAt(412)["latency"] = 0.05;
  auto context = std::make_shared<SimContext>(
      SimContext{SimWorld::fromText(w.build().dump()), ActionLog(""), nullptr});
  std::vector<double> waits;  // the reads run on this thread
  context->sleep = [&](double seconds) { waits.push_back(seconds); };
  auto sim = DesktopSim::create(context);
  auto ax = sim->makeAccessibility();
  auto waited = [&](const AXElement& e) {
    waits.clear();
    auto read = ax->copyAttributeValue(e, "AXTitle");
    return std::make_pair(read.error, waits);
  };
  using Waits = std::vector<double>;
  AXElement bounded = ax->applicationElement(501);
  ASSERT_EQ(ax->setMessagingTimeout(bounded, 0.25f), AXError::success);
  EXPECT_EQ(waited(bounded), std::make_pair(AXError::cannotComplete, Waits{0.25}));
  // A new reference to the same application keeps the default.
  auto [error2, waits2] = waited(ax->applicationElement(501));
  EXPECT_EQ(error2, AXError::cannotComplete);
  ASSERT_EQ(waits2.size(), 1u);
  EXPECT_NEAR(waits2[0], 0.6, 1e-9);
  // A slow application that answers within the time-out answers.
  auto [error3, waits3] = waited(ax->applicationElement(412));
  EXPECT_EQ(error3, AXError::success);
  ASSERT_EQ(waits3.size(), 1u);
  EXPECT_NEAR(waits3[0], 0.05, 1e-9);
  // Slower than the time-out: given up after the time-out, not the latency.
  AXElement hurried = ax->applicationElement(412);
  ASSERT_EQ(ax->setMessagingTimeout(hurried, 0.01f), AXError::success);
  auto [error4, waits4] = waited(hurried);
  EXPECT_EQ(error4, AXError::cannotComplete);
  ASSERT_EQ(waits4.size(), 1u);
  EXPECT_NEAR(waits4[0], 0.01, 1e-6);
  EXPECT_EQ(ax->setMessagingTimeout(bounded, -1.0f), AXError::illegalArgument);
}

// One real wait, so the stand-in is known to sleep when no test records.
TEST(SimDesktopTime, WithoutARecorderTheStandInSleeps) {
  DesktopWorld w = sampleDesktop();
  w.appAt(412)["latency"] = 0.05;
  Fixture f(w.build());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(f.ax->copyAttributeValue(f.ax->applicationElement(412), "AXTitle").ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 49ms);
}

TEST(SimDesktopTime, ManyThreadsReadAtOnceWhileTheStateChanges) {
  DesktopWorld w;
  w.set("messagingTimeout", 1.0);
  for (int a = 0; a < 4; ++a) {
    w.app(100 + a, "App" + std::to_string(a), "com.example.app" + std::to_string(a),
          {{"latency", 0.0005}});
    for (int win = 0; win < 3; ++win) {
      Json children = Json::array();
      for (int i = 0; i < 20; ++i) {
        children.push_back(
            textField("f" + std::to_string(a) + "." + std::to_string(win) + "." + std::to_string(i),
                      frame(10, 10 + i * 30, 200, 24)));
      }
      w.window(100 + a, "w" + std::to_string(a) + "." + std::to_string(win), "W",
               frame(0, 0, 500, 700), std::move(children));
    }
  }
  w.activate(100);
  Fixture f(w.build());
  std::atomic<int> found{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int i = 0;
    while (!done) {
      f.sim->applyControl({{"op", "move-window"}, {"element", "w1.0"}, {"x", i % 50}, {"y", 0}});
      f.sim->applyControl({{"op", "focus"}, {"element", "f2.1." + std::to_string(i % 20)}});
      ++i;
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 12; ++t) {
    readers.emplace_back([&, t] {
      AXElement app = f.ax->applicationElement(100 + t % 4);
      f.ax->setMessagingTimeout(app, 0.25f);
      for (const auto& window : platform::copyChildren(*f.ax, app)) {
        platform::WalkOptions options;
        platform::walkElementTree(
            *f.ax, window, options, [&](const AXElement& e, const std::string& role, std::int64_t) {
              if (role == "AXTextField" && platform::elementFrame(*f.ax, e)) ++found;
              return role == "AXTextField" ? platform::WalkStep::leaf : platform::WalkStep::enter;
            });
      }
      f.windows->copyWindowList(platform::kWindowListOptionOnScreenOnly, 0);
      platform::focusedElement(*f.ax, app);
    });
  }
  for (auto& r : readers) r.join();
  done = true;
  writer.join();
  EXPECT_EQ(found.load(), 12 * 3 * 20);
}

// --- notifications ---

TEST(SimDesktopNotifications, ObserversGetTheirNotificationsOnTheMainLoopInOrder) {
  Fixture f(tagged(sampleDesktop().build()));
  std::vector<std::string> seen;
  std::thread::id mainThread = std::this_thread::get_id();
  bool offMain = false;
  int context = 7;
  auto created = f.ax->createObserver(
      412, [&](platform::AXObserver&, const AXElement& e, const std::string& name, void* ctx) {
        if (std::this_thread::get_id() != mainThread) offMain = true;
        EXPECT_EQ(ctx, &context);
        seen.push_back(name + "@" + std::to_string(e.id() != 0));
      });
  ASSERT_EQ(created.error, AXError::success);
  auto observer = std::move(created.observer);
  AXElement app = f.ax->applicationElement(412);
  for (const char* n :
       {"AXFocusedWindowChanged", "AXFocusedUIElementChanged", "AXMainWindowChanged",
        "AXWindowResized", "AXWindowMoved", "AXApplicationActivated"}) {
    EXPECT_EQ(observer->addNotification(app, n, &context), AXError::success);
  }
  EXPECT_EQ(observer->addNotification(app, "AXWindowMoved", &context),
            AXError::notificationAlreadyRegistered);
  // Not on the run loop yet: nothing arrives.
  ASSERT_EQ(
      f.sim->applyControl({{"op", "move-window"}, {"element", "notes.main"}, {"x", 5}, {"y", 6}}),
      std::nullopt);
  f.loop.runFor(20ms);
  EXPECT_TRUE(seen.empty());

  observer->addToRunLoop();
  ASSERT_EQ(f.sim->applyControl({{"op", "focus"}, {"element", "notes.search"}}), std::nullopt);
  ASSERT_EQ(
      f.sim->applyControl(
          {{"op", "resize-window"}, {"element", "notes.second"}, {"width", 10}, {"height", 20}}),
      std::nullopt);
  ASSERT_EQ(f.sim->applyControl({{"op", "activate"}, {"pid", 501}}), std::nullopt);
  ASSERT_EQ(f.sim->applyControl({{"op", "activate"}, {"pid", 412}}), std::nullopt);
  f.runUntil([&] { return seen.size() >= 5; });
  f.loop.runFor(20ms);
  EXPECT_THAT(seen, ::testing::ElementsAre("AXMainWindowChanged@1", "AXFocusedWindowChanged@1",
                                           "AXFocusedUIElementChanged@1", "AXWindowResized@1",
                                           "AXApplicationActivated@0"));
  EXPECT_FALSE(offMain);

  // Dropped observers hear nothing more, even for notifications already queued.
  seen.clear();
  ASSERT_EQ(
      f.sim->applyControl({{"op", "move-window"}, {"element", "notes.main"}, {"x", 9}, {"y", 9}}),
      std::nullopt);
  observer.reset();
  f.loop.runFor(20ms);
  EXPECT_TRUE(seen.empty());
}

TEST(SimDesktopNotifications, ObserverCreationFailsForMissingOrRefusingApps) {
  DesktopWorld w = sampleDesktop();
  w.appAt(501)["observerFails"] = true;
  Fixture f(w.build());
  EXPECT_NE(f.ax->createObserver(9999, [](auto&, auto&, auto&, void*) {}).error, AXError::success);
  auto refused = f.ax->createObserver(501, [](auto&, auto&, auto&, void*) {});
  EXPECT_NE(refused.error, AXError::success);
  EXPECT_FALSE(refused.observer);
}

TEST(SimDesktopNotifications, WorkspaceActivationAndSpaceChangesArriveOnTheMainLoop) {
  Fixture f(sampleDesktop().build());
  std::vector<std::string> seen;
  auto record = [&](WorkspaceNotification n, const platform::RunningApplicationRef& app) {
    std::string name = n == WorkspaceNotification::didActivateApplication     ? "activate"
                       : n == WorkspaceNotification::didDeactivateApplication ? "deactivate"
                       : n == WorkspaceNotification::activeSpaceDidChange     ? "space"
                                                                              : "other";
    seen.push_back(name + ":" + (app ? std::to_string(app->processIdentifier()) : "-"));
  };
  f.workspace->addObserver(WorkspaceNotification::didActivateApplication, record);
  f.workspace->addObserver(WorkspaceNotification::didDeactivateApplication, record);
  auto space = f.workspace->addObserver(WorkspaceNotification::activeSpaceDidChange, record);
  ASSERT_EQ(f.sim->applyControl({{"op", "activate"}, {"pid", 501}}), std::nullopt);
  ASSERT_EQ(f.sim->applyControl({{"op", "space"}}), std::nullopt);
  f.runUntil([&] { return seen.size() >= 3; });
  EXPECT_THAT(seen, ::testing::ElementsAre("deactivate:412", "activate:501", "space:-"));
  f.workspace->removeObserver(space);
  seen.clear();
  ASSERT_EQ(f.sim->applyControl({{"op", "space"}}), std::nullopt);
  f.loop.runFor(20ms);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(f.workspace->frontmostApplication()->processIdentifier(), 501);
}

// --- window list, workspace ---

TEST(SimDesktopWindowList, EntriesComeFrontToBackUnderTheOptions) {
  DesktopWorld w = sampleDesktop();
  w.entry({{"number", 1},
           {"pid", 1},
           {"ownerName", "Finder"},
           {"layer", -2147483603},
           {"desktopElement", true},
           {"frame", frame(0, 0, 1512, 982)}});
  w.entry({{"number", 2},
           {"pid", 412},
           {"ownerName", "Notes"},
           {"layer", 0},
           {"onScreen", false},
           {"frame", frame(0, 0, 10, 10)}});
  w.entry({{"number", 3}});  // no keys at all
  Fixture f(w.build());
  auto numbers = [&](std::uint32_t options) {
    std::vector<std::int64_t> out;
    auto list = f.windows->copyWindowList(options, 0);
    for (const auto& e : *list) out.push_back(e.number.value_or(-1));
    return out;
  };
  EXPECT_THAT(numbers(17), ::testing::ElementsAre(100, 101, 102, 103, 3));
  EXPECT_THAT(numbers(1), ::testing::ElementsAre(100, 101, 102, 103, 1, 3));
  EXPECT_THAT(numbers(0), ::testing::ElementsAre(100, 101, 102, 103, 1, 2, 3));
  auto list = *f.windows->copyWindowList(0, 0);
  EXPECT_FALSE(list.back().layer);
  EXPECT_FALSE(platform::windowBounds(list.back()));
  EXPECT_EQ(platform::windowBounds(list.front()), (platform::ScreenRect{100, 80, 900, 600}));
  EXPECT_EQ(list.front().ownerName, "Notes");

  // Activating Safari brings its window in front of the Notes windows;
  // hiding Notes takes its windows off screen.
  ASSERT_EQ(f.sim->applyControl({{"op", "activate"}, {"pid", 501}}), std::nullopt);
  EXPECT_THAT(numbers(17), ::testing::ElementsAre(102, 100, 101, 103, 3));
  ASSERT_EQ(f.sim->applyControl({{"op", "hide"}, {"pid", 412}}), std::nullopt);
  EXPECT_THAT(numbers(17), ::testing::ElementsAre(102, 103, 3));
  ASSERT_EQ(f.sim->applyControl({{"op", "window-list"}, {"unavailable", true}}), std::nullopt);
  EXPECT_FALSE(f.windows->copyWindowList(17, 0));
}

TEST(SimDesktopWorkspace, ActivationIsObservedThroughLaterReads) {
  DesktopWorld w = sampleDesktop();
  w.app(700, "Slow", "com.example.slow", {{"activation", 0.1}});
  w.app(701, "Never", "com.example.never", {{"activation", "never"}});
  w.app(702, "Refuses", "com.example.refuses", {{"activation", "refuse"}, {"hidden", true}});
  Fixture f(w.build());
  auto slow = f.workspace->runningApplication(700);
  ASSERT_TRUE(slow);
  EXPECT_TRUE(slow->activate(3));
  EXPECT_FALSE(slow->isActive());
  EXPECT_TRUE(f.runUntil([&] { return slow->isActive(); }));
  EXPECT_EQ(f.workspace->frontmostApplication()->processIdentifier(), 700);

  auto never = f.workspace->runningApplication(701);
  EXPECT_TRUE(never->activate(3));
  f.loop.runFor(50ms);
  EXPECT_FALSE(never->isActive());

  auto refuses = f.workspace->runningApplication(702);
  EXPECT_TRUE(refuses->isHidden());
  EXPECT_TRUE(refuses->unhide());
  EXPECT_FALSE(refuses->isHidden());
  EXPECT_FALSE(refuses->activate(3));
  EXPECT_FALSE(f.workspace->runningApplication(12345));

  std::vector<std::int32_t> order;
  for (const auto& app : f.workspace->runningApplications())
    order.push_back(app->processIdentifier());
  EXPECT_THAT(order, ::testing::ElementsAre(412, 501, 90, 700, 701, 702));
}

TEST(SimDesktopWorkspace, OpeningAUrlCompletesOnAnotherThread) {
  DesktopWorld w = sampleDesktop();
  w.set("installed",
        Json::array({{{"bundleId", "com.example.browser"},
                      {"url", "file:///Applications/Browser.app/"},
                      {"open", 0.05},
                      {"launches",
                       {{"pid", 800}, {"name", "Browser"}, {"bundleId", "com.example.browser"}}}},
                     {{"bundleId", "com.example.broken"},
                      {"url", "file:///Applications/Broken.app/"},
                      {"error", "The application is damaged."}}}));
  Fixture f(w.build());
  ASSERT_EQ(f.workspace->urlForApplication("com.example.browser"),
            "file:///Applications/Browser.app/");
  EXPECT_FALSE(f.workspace->urlForApplication("com.example.none"));
  std::mutex m;
  std::optional<std::int32_t> pid;
  std::optional<std::string> error;
  bool done = false;
  std::thread::id completionThread;
  auto completion = [&](platform::RunningApplicationRef app,
                        std::optional<platform::WorkspaceError> e) {
    std::lock_guard<std::mutex> guard(m);
    completionThread = std::this_thread::get_id();
    if (app) pid = app->processIdentifier();
    if (e) error = e->localizedDescription;
    done = true;
  };
  f.workspace->openURLs({"https://example.com/"}, "file:///Applications/Browser.app/", {true},
                        completion);
  ASSERT_TRUE(f.runUntil([&] {
    std::lock_guard<std::mutex> guard(m);
    return done;
  }));
  {
    std::lock_guard<std::mutex> guard(m);
    EXPECT_EQ(pid, 800);
    EXPECT_FALSE(error);
    EXPECT_NE(completionThread, std::this_thread::get_id());
  }
  EXPECT_TRUE(f.runUntil([&] { return f.workspace->runningApplication(800)->isActive(); }));

  {
    std::lock_guard<std::mutex> guard(m);
    done = false;
    pid.reset();
  }
  f.workspace->openURLs({"https://example.com/"}, "file:///Applications/Broken.app/", {true},
                        completion);
  ASSERT_TRUE(f.runUntil([&] {
    std::lock_guard<std::mutex> guard(m);
    return done;
  }));
  std::lock_guard<std::mutex> guard(m);
  EXPECT_EQ(error, "The application is damaged.");
  EXPECT_FALSE(pid);
}

TEST(SimDesktopWorkspace, ScreenAndIcons) {
  DesktopWorld w = sampleDesktop();
  w.appAt(412)["icon"] = {{"width", 64}, {"height", 32}, {"color", "#FF0000"}};
  Fixture f(w.build());
  EXPECT_EQ(f.screen->mainScreenFrame(), (platform::ScreenRect{0, 0, 1512, 982}));
  auto image = f.workspace->runningApplication(412)->icon();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64);
  EXPECT_EQ(image->height, 32);
  const SimImage* icon = SimImage::of(*image);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->pixelWidth, 64);
  EXPECT_EQ(icon->pixelHeight, 32);
  std::uint32_t px;
  std::memcpy(&px, icon->pixels.data(), 4);
  EXPECT_EQ(px, 0xFFFF0000u);
  EXPECT_FALSE(f.workspace->runningApplication(501)->icon());
  w.mainScreen(std::nullopt);
  Fixture headless(w.build());
  EXPECT_FALSE(headless.screen->mainScreenFrame());
  EXPECT_TRUE(f.workspace->parseURL("https://example.com/a?b=c#d"));
  EXPECT_FALSE(f.workspace->parseURL("not a url"));
  EXPECT_FALSE(f.workspace->parseURL(""));
}

// --- the control channel ---

TEST(SimDesktopControl, ChangesAreAcknowledgedAfterTheirNotifications) {
  std::string path = "/tmp/kestrune-desktop-test-" + std::to_string(::getpid()) + ".sock";
  ::setenv("KESTRUNE_SIM_CONTROL", path.c_str(), 1);
  Fixture f(tagged(sampleDesktop().build()));
  ::unsetenv("KESTRUNE_SIM_CONTROL");
  std::atomic<int> activations{0};
  f.workspace->addObserver(
      WorkspaceNotification::didActivateApplication,
      [&](WorkspaceNotification, const platform::RunningApplicationRef&) { ++activations; });
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string lines = "{\"op\":\"activate\",\"pid\":501}\n{\"op\":\"bogus\"}\nnot json\n";
  ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::string replies;
  std::thread reader([&] {
    char buffer[1024];
    while (std::count(replies.begin(), replies.end(), '\n') < 3) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      replies.append(buffer, static_cast<std::size_t>(n));
      if (std::count(replies.begin(), replies.end(), '\n') == 1) {
        // The first reply arrives only after the activation was delivered.
        EXPECT_EQ(activations.load(), 1);
      }
    }
  });
  f.runUntil([&] { return activations.load() == 1; });
  f.loop.runFor(100ms);
  reader.join();
  ::close(fd);
  auto first = replies.substr(0, replies.find('\n'));
  EXPECT_EQ(first, "{\"ok\":true}");
  EXPECT_THAT(replies, ::testing::HasSubstr("unknown op"));
  EXPECT_THAT(replies, ::testing::HasSubstr("not a JSON object"));
  EXPECT_EQ(f.workspace->frontmostApplication()->processIdentifier(), 501);
}

TEST(SimDesktopSampleWorld, LoadsWithAFocusedNoteInFront) {
  auto sim = simFor(SimWorld::sample());
  auto ax = sim->makeAccessibility();
  auto workspace = sim->makeWorkspace();
  auto front = workspace->frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->localizedName(), "Notes");
  auto focused = platform::focusedElement(*ax, ax->applicationElement(front->processIdentifier()));
  ASSERT_EQ(focused.error, platform::AXError::success);
  EXPECT_EQ(platform::copyStringAttribute(*ax, focused.element, "AXRole"), "AXTextArea");
  EXPECT_THAT(platform::copyStringAttribute(*ax, focused.element, "AXValue").value_or(""),
              ::testing::HasSubstr("sourdough"));
  auto list = sim->makeWindowList()->copyWindowList(17, 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(2).ownerName, "Notes");
}

TEST(SimDesktopSynthetic, LargeWorldsLoadWithEveryElementReachable) {
  kestrune::testing::SyntheticDesktopOptions options;
  options.windows = 3;
  options.elementsPerWindow = 300;
  options.textElements = 2000;
  options.textBytes = 100000;
  options.chainDepth = 120;  // deeper than JSON nesting would allow
  Json world = kestrune::testing::syntheticDesktop(options);
  auto sim = simFor(SimWorld::fromText(world.dump()));
  auto ax = sim->makeAccessibility();
  auto workspace = sim->makeWorkspace();
  std::size_t count = 0, maxDepth = 0, textBytes = 0;
  for (const auto& app : workspace->runningApplications()) {
    platform::WalkOptions walk;
    walk.maxDepth = 1000;
    walk.readRoleAndChildrenTogether = true;
    for (const auto& window :
         platform::copyChildren(*ax, ax->applicationElement(app->processIdentifier()))) {
      platform::walkElementTree(
          *ax, window, walk, [&](const AXElement& e, const std::string& role, std::int64_t depth) {
            ++count;
            maxDepth = std::max<std::size_t>(maxDepth, static_cast<std::size_t>(depth));
            if (role == "AXStaticText" && app->localizedName() == "Synthetic Reader") {
              textBytes += platform::copyStringAttribute(*ax, e, "AXValue").value_or("").size();
            }
            return platform::WalkStep::enter;
          });
    }
  }
  EXPECT_EQ(count, kestrune::testing::syntheticElementCount(options));
  EXPECT_EQ(maxDepth, 121u);
  EXPECT_EQ(textBytes, 100000u);
  auto focused = platform::focusedElement(*ax, ax->applicationElement(options.firstPid));
  EXPECT_EQ(platform::copyStringAttribute(*ax, focused.element, "AXRole"), "AXTextField");
  EXPECT_EQ(sim->makeWindowList()->copyWindowList(17, 0)->size(), 5u);
}

TEST(SimDesktopControlChanges, AFailedLaunchLeavesNothingBehind) {
  Fixture f(sampleDesktop().build());
  auto before = f.workspace->runningApplications().size();
  auto bad = f.sim->applyControl(
      {{"op", "launch"},
       {"app",
        {{"pid", 900},
         {"name", "Half"},
         {"children", {{{"id", "half.w"}, {"role", "AXWindow"}, {"frame", "oops"}}}}}},
       {"activate", true}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(f.workspace->runningApplications().size(), before);
  EXPECT_FALSE(f.workspace->runningApplication(900));
  EXPECT_EQ(f.workspace->frontmostApplication()->processIdentifier(), 412);
  // The id is free again.
  EXPECT_EQ(f.sim->applyControl({{"op", "launch"},
                                 {"app",
                                  {{"pid", 900},
                                   {"name", "Whole"},
                                   {"children", {{{"id", "half.w"}, {"role", "AXWindow"}}}}}},
                                 {"activate", true}}),
            std::nullopt);
  EXPECT_EQ(f.workspace->frontmostApplication()->localizedName(), "Whole");
  auto names = f.ax->copyAttributeNames(f.ax->applicationElement(900));
  ASSERT_TRUE(names.ok());
  std::vector<std::string> list;
  for (const auto& n : names.values) list.push_back(*n.asString());
  EXPECT_THAT(list,
              ::testing::IsSupersetOf({"AXRole", "AXTitle", "AXWindows", "AXFocusedUIElement"}));
  EXPECT_EQ(f.sim->applyControl({{"op", "quit"}, {"pid", 900}}), std::nullopt);
  EXPECT_FALSE(f.workspace->frontmostApplication());
  EXPECT_EQ(f.ax->copyAttributeValue(f.ax->applicationElement(900), "AXRole").error,
            AXError::cannotComplete);
}

TEST(SimDesktopNotifications, ATerminatedAppStillReachesItsObservers) {
  Fixture f(sampleDesktop().build());
  platform::RunningApplicationRef terminated;
  f.workspace->addObserver(
      WorkspaceNotification::didTerminateApplication,
      [&](WorkspaceNotification, const platform::RunningApplicationRef& app) { terminated = app; });
  ASSERT_EQ(f.sim->applyControl({{"op", "quit"}, {"pid", 501}}), std::nullopt);
  ASSERT_TRUE(f.runUntil([&] { return terminated != nullptr; }));
  EXPECT_EQ(terminated->localizedName(), "Safari");
  EXPECT_TRUE(terminated->isTerminated());
  EXPECT_FALSE(terminated->activate(3));
}

TEST(SimDesktopSynthetic, ChainsFarDeeperThanTheCallStackLoad) {
  kestrune::testing::SyntheticDesktopOptions options;
  options.windows = 0;
  options.chainDepth = 30000;
  auto sim = simFor(SimWorld::fromText(kestrune::testing::syntheticDesktop(options).dump()));
  auto ax = sim->makeAccessibility();
  // Climb from the field at the bottom to the window.
  AXElement app = ax->applicationElement(options.firstPid);
  AXElement window = platform::copyChildren(*ax, app).at(0);
  AXElement node = window;
  for (int i = 0; i <= options.chainDepth; ++i) {
    auto children = platform::copyChildren(*ax, node);
    ASSERT_EQ(children.size(), 1u) << i;
    node = children[0];
  }
  EXPECT_EQ(platform::copyStringAttribute(*ax, node, "AXValue"), "deep");
  EXPECT_EQ(*ax->copyAttributeValue(node, "AXWindow").value.asElement(), window);
}

}  // namespace
}  // namespace kestrune::sim
