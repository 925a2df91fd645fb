// The desktop state's rules on their own, without locks, threads or a run
// loop: where focus goes, which notifications a change causes and in which
// order, what reads give, and which entries a window list holds.
#include "platform/sim/desktop/sim_desktop_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "platform/sim/desktop/sim_desktop_world.h"
#include "testing/desktop_world.h"

namespace kestrune::sim {
namespace {

using platform::AXValue;
using platform::WorkspaceNotification;
using testing::DesktopWorld;
using testing::element;
using testing::frame;
using testing::textArea;
using testing::textField;

// Notes (412) with two windows, Notes' body focused in the first; Safari
// (501) with one; the Dock (90). Notes is in front.
DesktopWorld sampleDesktop() {
  DesktopWorld w;
  w.app(412, "Notes", "com.apple.Notes");
  w.window(412, "notes.main", "Groceries", frame(100, 80, 900, 600),
           {textArea("notes.body", frame(120, 140, 860, 500), "milk, eggs"),
            element("AXButton", {{"id", "notes.add"}, {"title", "Add"}})});
  w.window(412, "notes.second", "Ideas", frame(300, 200, 700, 500),
           {textField("notes.search", frame(320, 220, 200, 24), "")});
  w.focus(412, "notes.body");
  w.app(501, "Safari", "com.apple.Safari");
  w.window(501, "safari.main", "Example", frame(0, 30, 1400, 900));
  w.activate(412);
  w.dock(true, frame(400, 910, 700, 70));
  return w;
}

DesktopState stateOf(const DesktopWorld& world) {
  DesktopState state;
  loadDesktop(state, world.section());
  return state;
}

const char* workspaceName(WorkspaceNotification name) {
  switch (name) {
    case WorkspaceNotification::didActivateApplication:
      return "didActivate";
    case WorkspaceNotification::didDeactivateApplication:
      return "didDeactivate";
    case WorkspaceNotification::activeSpaceDidChange:
      return "spaceDidChange";
    case WorkspaceNotification::didLaunchApplication:
      return "didLaunch";
    case WorkspaceNotification::didTerminateApplication:
      return "didTerminate";
    case WorkspaceNotification::didHideApplication:
      return "didHide";
    case WorkspaceNotification::didUnhideApplication:
      return "didUnhide";
  }
  return "?";
}

// "AXName element" for accessibility notices, "didName pid" for the
// workspace's (with the application the notice carries).
std::vector<std::string> describe(const DesktopState& state, const DesktopNotices& notices) {
  std::vector<std::string> out;
  for (const auto& n : notices) {
    if (n.kind == DesktopNotice::Kind::ax) {
      out.push_back(n.name + " " + state.elementLabel(n.pid, n.element));
    } else {
      out.push_back(std::string(workspaceName(n.workspace)) + " " +
                    (n.app ? std::to_string(n.app->pid) : "-"));
    }
  }
  return out;
}

std::pair<std::int32_t, std::uint64_t> named(const DesktopState& state, const std::string& id) {
  auto it = state.names.find(id);
  EXPECT_NE(it, state.names.end()) << id;
  return it == state.names.end() ? std::make_pair(0, std::uint64_t{0}) : it->second;
}

std::string focusedOf(const DesktopState& state, std::int32_t pid) {
  const SimFocus& f = state.findApp(pid)->focused;
  return f.kind == SimFocus::Kind::element ? state.elementLabel(pid, f.id) : "none";
}

using Change = std::function<void(DesktopState&, DesktopNotices&)>;

Change control(Json change) {
  return [change](DesktopState& state, DesktopNotices& notices) {
    EXPECT_EQ(state.applyChange(change, notices), std::nullopt) << change.dump();
  };
}

Change set(std::string id, std::string attribute, AXAttributeValue value) {
  return [=](DesktopState& state, DesktopNotices& notices) {
    auto [pid, element] = named(state, id);
    EXPECT_EQ(state.setAttribute(pid, element, attribute, value, notices), AXError::success);
  };
}

Change setOnApp(std::int32_t pid, std::string attribute, AXAttributeValue value) {
  return [=](DesktopState& state, DesktopNotices& notices) {
    EXPECT_EQ(state.setAttribute(pid, 0, attribute, value, notices), AXError::success);
  };
}

struct RuleCase {
  const char* what;
  std::vector<Json> before;  // control changes made first, their notices dropped
  Change change;
  std::vector<std::string> notices;
  std::string focusedInNotes;  // Notes' focused element afterwards
};

TEST(DesktopStateRules, ChangesCauseTheirNotificationsInThePlatformsOrder) {
  auto yes = AXAttributeValue::boolean(true);
  const RuleCase cases[] = {
      {"focusing an element of another window makes that window key",
       {},
       control({{"op", "focus"}, {"element", "notes.search"}}),
       {"AXMainWindowChanged notes.second", "AXFocusedWindowChanged notes.second",
        "AXFocusedUIElementChanged notes.search"},
       "notes.search"},
      {"focusing the focused element changes nothing",
       {},
       control({{"op", "focus"}, {"element", "notes.body"}}),
       {},
       "notes.body"},
      {"a window that never had focus takes the focus away when raised",
       {},
       control({{"op", "raise"}, {"element", "notes.second"}}),
       {"AXMainWindowChanged notes.second", "AXFocusedWindowChanged notes.second",
        "AXFocusedUIElementChanged app:412"},
       "none"},
      {"a raised window gets back the element last focused in it",
       {{{"op", "focus"}, {"element", "notes.body"}},
        {{"op", "focus"}, {"element", "notes.search"}}},
       control({{"op", "raise"}, {"element", "notes.main"}}),
       {"AXMainWindowChanged notes.main", "AXFocusedWindowChanged notes.main",
        "AXFocusedUIElementChanged notes.body"},
       "notes.body"},
      {"raising the key window changes nothing",
       {},
       control({{"op", "raise"}, {"element", "notes.main"}}),
       {},
       "notes.body"},
      {"focusing a window through its attribute raises it",
       {},
       set("notes.second", "AXFocused", yes),
       {"AXMainWindowChanged notes.second", "AXFocusedWindowChanged notes.second",
        "AXFocusedUIElementChanged app:412"},
       "none"},
      {"activating another application deactivates the frontmost first",
       {},
       control({{"op", "activate"}, {"pid", 501}}),
       {"AXApplicationDeactivated app:412", "didDeactivate 412", "AXApplicationActivated app:501",
        "didActivate 501"},
       "notes.body"},
      {"an application made frontmost through its attribute is activated",
       {},
       setOnApp(501, "AXFrontmost", yes),
       {"AXApplicationDeactivated app:412", "didDeactivate 412", "AXApplicationActivated app:501",
        "didActivate 501"},
       "notes.body"},
      {"activating a hidden application shows it before activating it",
       {{{"op", "hide"}, {"pid", 501}}},
       control({{"op", "activate"}, {"pid", 501}}),
       {"didUnhide 501", "AXApplicationDeactivated app:412", "didDeactivate 412",
        "AXApplicationActivated app:501", "didActivate 501"},
       "notes.body"},
      {"activating the frontmost application sends nothing",
       {},
       control({{"op", "activate"}, {"pid", 412}}),
       {},
       "notes.body"},
      {"unhiding tells accessibility and the workspace",
       {{{"op", "hide"}, {"pid", 501}}},
       control({{"op", "unhide"}, {"pid", 501}}),
       {"AXApplicationShown app:501", "didUnhide 501"},
       "notes.body"},
      {"unhiding a shown application sends nothing",
       {},
       control({{"op", "unhide"}, {"pid", 501}}),
       {},
       "notes.body"},
      {"moving a window is a window notification",
       {},
       set("notes.main", "AXPosition", AXAttributeValue::value(AXValue::point(5, 6))),
       {"AXWindowMoved notes.main"},
       "notes.body"},
      {"a new value is a value change",
       {},
       set("notes.body", "AXValue", AXAttributeValue::string("bread")),
       {"AXValueChanged notes.body"},
       "notes.body"},
      {"quitting the frontmost application deactivates it, then terminates it",
       {},
       control({{"op", "quit"}, {"pid", 412}}),
       {"didDeactivate 412", "didTerminate 412"},
       ""},
      {"removing the key window clears the window focus",
       {},
       control({{"op", "remove-window"}, {"element", "notes.main"}}),
       {"AXUIElementDestroyed #1", "AXMainWindowChanged app:412", "AXFocusedWindowChanged app:412",
        "AXFocusedUIElementChanged app:412"},
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DesktopState state = stateOf(sampleDesktop());
    DesktopNotices dropped;
    for (const auto& change : c.before) control(change)(state, dropped);
    DesktopNotices notices;
    c.change(state, notices);
    EXPECT_THAT(describe(state, notices), ::testing::ElementsAreArray(c.notices));
    if (!c.focusedInNotes.empty()) {
      EXPECT_EQ(focusedOf(state, 412), c.focusedInNotes);
    }
  }
}

struct ReadCase {
  std::string element;  // a world id, or "app:<pid>"
  std::string attribute;
  AXError error;
  Json value;  // as the action log writes it
};

TEST(DesktopStateRules, ReadsDeriveFromTheState) {
  DesktopState state = stateOf(sampleDesktop());
  const ReadCase cases[] = {
      {"app:412", "AXFrontmost", AXError::success, true},
      {"app:501", "AXFrontmost", AXError::success, false},
      {"app:412", "AXFocusedUIElement", AXError::success, {{"element", "notes.body"}}},
      {"app:501", "AXFocusedUIElement", AXError::noValue, nullptr},
      {"app:412", "AXMainWindow", AXError::success, {{"element", "notes.main"}}},
      {"app:412", "AXHidden", AXError::success, false},
      {"notes.main", "AXMain", AXError::success, true},
      {"notes.second", "AXMain", AXError::success, false},
      {"notes.main", "AXMinimized", AXError::success, false},
      {"notes.main", "AXWindow", AXError::noValue, nullptr},  // a window is in no window
      {"notes.add", "AXWindow", AXError::success, {{"element", "notes.main"}}},
      {"notes.add", "AXTopLevelUIElement", AXError::success, {{"element", "notes.main"}}},
      {"notes.add", "AXParent", AXError::success, {{"element", "notes.main"}}},
      {"notes.main", "AXParent", AXError::success, {{"element", "app:412"}}},
      {"notes.body", "AXFocused", AXError::success, true},
      {"notes.search", "AXFocused", AXError::success, false},
      {"notes.add", "AXValue", AXError::noValue, nullptr},
      {"notes.add", "AXMain", AXError::attributeUnsupported, nullptr},
      {"notes.add", "AXBogus", AXError::attributeUnsupported, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element + " " + c.attribute);
    std::int32_t pid = 0;
    std::uint64_t id = 0;
    if (c.element.rfind("app:", 0) == 0)
      pid = std::stoi(c.element.substr(4));
    else
      std::tie(pid, id) = named(state, c.element);
    const SimApp& app = *state.findApp(pid);
    auto read = state.readAttribute(app, app.elements.at(id), c.attribute);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(state.valueToJson(read.value), c.value);
  }
}

TEST(DesktopStateRules, AnElectronTreeShowsOnlyOnceAskedFor) {
  DesktopWorld w;
  w.app(9, "Electron", "com.example.electron", {{"needsManualAccessibility", true}});
  w.window(9, "el.main", "App", frame(0, 0, 800, 600));
  DesktopState state = stateOf(w);
  const SimApp& app = *state.findApp(9);
  auto windows = [&] { return state.readAttribute(app, app.elements.at(0), "AXWindows").value; };
  EXPECT_EQ(state.valueToJson(windows()), Json::array());
  DesktopNotices notices;
  ASSERT_EQ(
      state.setAttribute(9, 0, "AXManualAccessibility", AXAttributeValue::integer(1), notices),
      AXError::illegalArgument);
  ASSERT_EQ(
      state.setAttribute(9, 0, "AXEnhancedUserInterface", AXAttributeValue::boolean(true), notices),
      AXError::success);
  EXPECT_EQ(state.valueToJson(windows()), Json::array({{{"element", "el.main"}}}));
  EXPECT_TRUE(notices.empty());
}

struct ListCase {
  const char* what;
  std::uint32_t options;
  std::uint32_t relativeTo;
  std::vector<std::int64_t> numbers;
};

TEST(DesktopStateRules, WindowListsHoldTheEntriesTheirOptionsAskFor) {
  DesktopWorld w = sampleDesktop();  // windows 100, 101 (Notes), 102 (Safari), 103 (Dock)
  w.entry({{"number", 1},
           {"pid", 1},
           {"ownerName", "Finder"},
           {"layer", -2147483603},
           {"desktopElement", true}});
  w.entry({{"number", 2}, {"pid", 412}, {"layer", 0}, {"onScreen", false}});
  DesktopState state = stateOf(w);
  using namespace platform;
  const ListCase cases[] = {
      {"everything", kWindowListOptionAll, 0, {100, 101, 102, 103, 1, 2}},
      {"on screen", kWindowListOptionOnScreenOnly, 0, {100, 101, 102, 103, 1}},
      {"on screen, no desktop",
       kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements,
       0,
       {100, 101, 102, 103}},
      {"above a window", kWindowListOptionOnScreenAboveWindow, 102, {100, 101}},
      {"below a window, off-screen ones left out",
       kWindowListOptionOnScreenBelowWindow,
       102,
       {103, 1}},
      {"below and including an off-screen window",
       kWindowListOptionOnScreenBelowWindow | kWindowListOptionIncludingWindow,
       2,
       {2}},
      {"just the window", kWindowListOptionIncludingWindow, 101, {101}},
      {"relative to a window that does not exist", kWindowListOptionOnScreenAboveWindow, 999, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int64_t> numbers;
    auto list = state.windowList(c.options, c.relativeTo);
    ASSERT_TRUE(list);
    for (const auto& info : *list) {
      numbers.push_back(info.number.value_or(-1));
    }
    EXPECT_EQ(numbers, c.numbers);
  }
}

TEST(DesktopStateRules, HiddenAppsAndMinimizedWindowsAreListedOffScreen) {
  DesktopState state = stateOf(sampleDesktop());
  DesktopNotices notices;
  ASSERT_EQ(state.applyChange({{"op", "hide"}, {"pid", 412}}, notices), std::nullopt);
  ASSERT_EQ(state.applyChange({{"op", "set-attribute"},
                               {"element", "safari.main"},
                               {"attribute", "AXMinimized"},
                               {"value", true}},
                              notices),
            std::nullopt);
  std::vector<std::pair<std::int64_t, bool>> listed;
  auto list = state.windowList(platform::kWindowListOptionAll, 0);
  ASSERT_TRUE(list);
  for (const auto& info : *list) {
    listed.emplace_back(*info.number, info.isOnscreen.value_or(true));
  }
  EXPECT_THAT(listed, ::testing::ElementsAre(std::pair(100, false), std::pair(101, false),
                                             std::pair(102, false), std::pair(103, true)));
}

TEST(DesktopStateRules, ActivationBringsTheAppsWindowsInFrontOfOtherNormalWindows) {
  DesktopWorld w = sampleDesktop();
  w.entry({{"number", 7}, {"pid", 501}, {"layer", 3}, {"name", "palette"}});
  DesktopState state = stateOf(w);
  // The floating palette of Safari stays where floating windows are.
  std::rotate(state.windows.begin(), state.windows.end() - 1, state.windows.end());
  DesktopNotices notices;
  state.activate(501, notices);
  std::vector<std::int64_t> order;
  for (const auto& entry : state.windows) order.push_back(*entry.info.number);
  EXPECT_THAT(order, ::testing::ElementsAre(7, 102, 100, 101, 103));
}

TEST(DesktopStateRules, AWindowsNewFrameReachesItsListEntry) {
  DesktopState state = stateOf(sampleDesktop());
  auto [pid, id] = named(state, "notes.second");
  DesktopNotices notices;
  ASSERT_EQ(state.setAttribute(pid, id, "AXSize", AXAttributeValue::value(AXValue::size(40, 30)),
                               notices),
            AXError::success);
  auto list = *state.windowList(platform::kWindowListOptionAll, 0);
  ASSERT_EQ(list[1].number, 101);
  EXPECT_EQ(list[1].bounds->x, 300);
  EXPECT_EQ(list[1].bounds->width, 40);
  EXPECT_EQ(list[1].bounds->height, 30);
  EXPECT_EQ(state.setAttribute(pid, id, "AXSize", AXAttributeValue::integer(4), notices),
            AXError::illegalArgument);
}

// An application that opening would launch but that the world describes
// badly does not start, and leaves nothing of itself behind.
TEST(DesktopStateRules, ABrokenLaunchOnOpenLeavesTheStateAsItWas) {
  DesktopState state = stateOf(sampleDesktop());
  SimInstalledApp broken;
  broken.bundleId = "com.example.half";
  broken.launches =
      Json{{"pid", 900},
           {"name", "Half"},
           {"bundleId", "com.example.half"},
           {"children", {{{"id", "half.w"}, {"role", "AXWindow"}, {"frame", "oops"}}}}};
  DesktopNotices notices;
  EXPECT_EQ(state.launchForOpen(broken, notices), 0);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(state.findApp(900), nullptr);
  EXPECT_EQ(state.apps.size(), 3u);
  EXPECT_EQ(state.names.count("half.w"), 0u);

  SimInstalledApp whole = broken;
  whole.launches = Json{{"pid", 900},
                        {"name", "Whole"},
                        {"bundleId", "com.example.half"},
                        {"children", {{{"id", "half.w"}, {"role", "AXWindow"}}}}};
  whole.launchWindows = Json::array({{{"number", 50}, {"pid", 900}, {"element", "half.w"}}});
  EXPECT_EQ(state.launchForOpen(whole, notices), 900);
  EXPECT_THAT(describe(state, notices), ::testing::ElementsAre("didLaunch 900"));
  EXPECT_EQ(state.windows.front().info.number, 50);
  // Once running, opening finds it rather than launching it again.
  notices.clear();
  EXPECT_EQ(state.launchForOpen(whole, notices), 900);
  EXPECT_TRUE(notices.empty());
}

TEST(DesktopStateRules, AFailedChangeIsUndoneAndSendsNothing) {
  DesktopState state = stateOf(sampleDesktop());
  DesktopNotices notices;
  auto error =
      state.applyChange({{"op", "add-window"},
                         {"pid", 501},
                         {"focus", true},
                         {"window", {{"id", "safari.two"}, {"role", "AXWindow"}, {"size", {1}}}}},
                        notices);
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, ::testing::HasSubstr("\"size\""));
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(state.names.count("safari.two"), 0u);
  EXPECT_EQ(state.findApp(501)->elements.size(), 2u);
  EXPECT_EQ(state.applyChange({{"op", "no-such-op"}}, notices), "unknown op \"no-such-op\"");
}

TEST(DesktopStateRules, AnAppThatHangsAfterSomeAnswersStopsAnswering) {
  DesktopWorld w = sampleDesktop();
  w.appAt(501)["hangAfter"] = 2;
  w.appAt(412)["latency"] = 0.25;
  DesktopState state = stateOf(w);
  std::vector<bool> hangs;
  for (int i = 0; i < 4; ++i) hangs.push_back(state.answerTo(501).hangs);
  EXPECT_THAT(hangs, ::testing::ElementsAre(false, false, true, true));
  EXPECT_EQ(state.answerTo(412).latency, 0.25);
  EXPECT_EQ(state.answerTo(9999).refusal, AXError::cannotComplete);
  state.trusted = false;
  EXPECT_EQ(state.answerTo(412).refusal, AXError::apiDisabled);
}

}  // namespace
}  // namespace kestrune::sim
