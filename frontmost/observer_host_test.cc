// The frontmost-application observer as the host runs it: one record in
// one-shot mode, and in monitor mode a record for each change the simulated
// Mac goes through (application switch, Space change, address change, Dock).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::DesktopWorld;
using testing::element;
using testing::frame;
using testing::group;
using testing::programPath;
using testing::ProgramSession;
using testing::RunOptions;

constexpr std::int32_t kNotes = 412;
constexpr std::int32_t kSafari = 600;

Json rect(double x, double y, double w, double h) {
  return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// Notes in front with a titled window, Safari behind it showing a page, and a
// visible Dock.
DesktopWorld sampleDesktop() {
  DesktopWorld world;
  world.app(kNotes, "Notes", "com.apple.Notes");
  world.window(kNotes, "notes.main", "Groceries", frame(100, 80, 900, 600));
  world.app(kSafari, "Safari", "com.apple.Safari");
  world.window(
      kSafari, "safari.main", "Example", frame(0, 25, 1200, 800),
      {group({element("AXTextField", {{"id", "safari.address"}, {"url", "https://a.example/"}})})});
  world.dock(true, frame(0, 1050, 1440.5, 70));
  world.activate(kNotes);
  return world;
}

std::vector<Json> oneShot(const DesktopWorld& world, std::vector<std::string> args = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.world = world.build();
  auto result = testing::runProgram(programPath("frontsentry"), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  std::vector<Json> records;
  for (const auto& line : result.outLines()) {
    auto parsed = parseJsonObject(line);
    EXPECT_TRUE(parsed.value) << line;
    if (parsed.value) records.push_back(*parsed.value);
  }
  return records;
}

class Monitor {
 public:
  explicit Monitor(const DesktopWorld& world)
      : session_(programPath("frontsentry"), options(world)) {}
  // The monitor writes nothing but records; a sanitizer's report would land
  // on standard error.
  ~Monitor() {
    session_.kill(SIGTERM);
    EXPECT_EQ(session_.wait().err, "");
  }

  static RunOptions options(const DesktopWorld& world) {
    RunOptions o;
    o.args = {"monitor"};
    o.world = world.build();
    o.control = true;
    o.closeStdin = true;
    return o;
  }

  // The wait only stops a monitor that never writes; when a record is due is
  // checked through the order and count of the records and the quiet after.
  Json next(std::chrono::milliseconds timeout = 20000ms) {
    auto record = session_.readJsonLine(timeout);
    EXPECT_TRUE(record) << "no record in time";
    return record.value_or(Json());
  }
  // True when nothing is written for `quiet`.
  bool silentFor(std::chrono::milliseconds quiet) { return !session_.readLine(quiet); }
  void setAttribute(const std::string& element, const std::string& attribute, Json value) {
    change({{"op", "set-attribute"},
            {"element", element},
            {"attribute", attribute},
            {"value", std::move(value)}});
  }
  void change(const Json& op) {
    auto ack = session_.sendControl(op);
    ASSERT_TRUE(ack) << op.dump();
    ASSERT_EQ((*ack)["ok"], true) << ack->dump();
  }

 private:
  ProgramSession session_;
};

TEST(OneShot, ReportsTheFrontmostApplication) {
  auto records = oneShot(sampleDesktop());
  ASSERT_EQ(records.size(), 1u);
  const Json& r = records[0];
  EXPECT_EQ(r["appName"], "Notes");
  EXPECT_EQ(r["bundleId"], "com.apple.Notes");
  EXPECT_EQ(r["title"], "Groceries");
  EXPECT_EQ(r["processId"], kNotes);
  EXPECT_EQ(r["windowId"], 0);
  EXPECT_EQ(r["position"], rect(100, 80, 900, 600));
  EXPECT_EQ(r["isFullScreen"], false);
  EXPECT_EQ(r["dockBounds"], rect(0, 1050, 1440.5, 70));
  EXPECT_FALSE(r.contains("url"));
  EXPECT_FALSE(r.contains("iconBase64"));  // the world gives Notes no icon
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"appName", "bundleId", "title", "processId", "windowId",
                                            "position", "isFullScreen", "dockBounds"}));
}

TEST(OneShot, NothingFrontmostWritesNothing) {
  DesktopWorld world = sampleDesktop();
  world.set("frontmost", nullptr);
  EXPECT_TRUE(oneShot(world).empty());
}

TEST(OneShot, DefaultsWhenReadersFail) {
  DesktopWorld world;
  Json& app = world.app(kNotes, "Notes", "");
  app.erase("name");
  world.activate(kNotes);
  world.set("trusted", false);
  auto records = oneShot(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["appName"], "");
  EXPECT_FALSE(records[0].contains("bundleId"));
  EXPECT_FALSE(records[0].contains("title"));
  EXPECT_EQ(records[0]["position"], rect(0, 0, 0, 0));
  // No Dock window in the list: the Dock counts as visible.
  EXPECT_EQ(records[0]["isFullScreen"], false);
  EXPECT_FALSE(records[0].contains("dockBounds"));
}

TEST(OneShot, PositionAndSizeAreReadIndependently) {
  DesktopWorld world;
  world.app(kNotes, "Notes", "com.apple.Notes");
  Json& window = world.window(kNotes, "notes.main", "Groceries", frame(100, 80, 900, 600));
  window.erase("frame");
  window["size"] = Json::array({640, 480});
  world.activate(kNotes);
  auto records = oneShot(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["position"], rect(0, 0, 640, 480));
}

TEST(OneShot, HiddenDockMeansFullScreenWithoutBounds) {
  DesktopWorld world = sampleDesktop();
  world.entry({{"pid", 90}, {"ownerName", "Dock"}, {"layer", 20}, {"onScreen", false}});
  world.entry({{"pid", 90}, {"ownerName", "Dock"}, {"layer", 20}});  // no flag: not on screen
  auto shown = oneShot(world);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["isFullScreen"], false);  // one Dock window on screen suffices

  DesktopWorld hidden;
  hidden.app(kNotes, "Notes", "com.apple.Notes");
  hidden.activate(kNotes);
  hidden.dock(false, frame(0, 1050, 1440, 70));
  auto records = oneShot(hidden);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["isFullScreen"], true);
  EXPECT_FALSE(records[0].contains("dockBounds"));
}

TEST(OneShot, DockBoundsComeFromTheFirstListWithARealSize) {
  DesktopWorld world;
  world.app(kNotes, "Notes", "com.apple.Notes");
  world.activate(kNotes);
  world.dock(true, frame(0, 1050, 0, 70));
  Json& dock = world.appAt(90);
  dock["children"].push_back(element("AXGroup", {{"frame", frame(1, 1, 50, 50)}}));
  dock["children"].push_back(
      element("AXList", {{"id", "dock.second"}, {"frame", frame(5, 990, 800, 64)}}));
  auto records = oneShot(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["dockBounds"], rect(5, 990, 800, 64));
}

// Browser address search: depth and breadth bounds.
DesktopWorld browserWithAddressAt(int depth, int childIndex = 0) {
  Json address = element("AXTextField", {{"url", "https://deep.example/"}});
  Json node = address;
  // The window is level 0; the address sits `depth` levels below it.
  for (int level = depth - 1; level >= 1; --level) node = group({node});
  Json children = Json::array();
  for (int i = 0; i < childIndex; ++i) children.push_back(element("AXStaticText"));
  children.push_back(node);
  DesktopWorld world;
  world.app(kSafari, "Safari", "com.apple.Safari");
  world.window(kSafari, "safari.main", "Deep", frame(0, 25, 1200, 800), children);
  world.activate(kSafari);
  return world;
}

TEST(BrowserAddress, SearchedNineLevelsDeepAndFiftyChildrenWide) {
  struct Case {
    int depth;
    int childIndex;
    bool found;
  };
  for (const auto& c : {Case{1, 0, true}, Case{9, 0, true}, Case{10, 0, false}, Case{1, 49, true},
                        Case{1, 50, false}}) {
    SCOPED_TRACE(std::to_string(c.depth) + "/" + std::to_string(c.childIndex));
    auto records = oneShot(browserWithAddressAt(c.depth, c.childIndex));
    ASSERT_EQ(records.size(), 1u);
    if (c.found) {
      EXPECT_EQ(records[0]["url"], "https://deep.example/");
    } else {
      EXPECT_FALSE(records[0].contains("url"));
    }
  }
}

TEST(BrowserAddress, ACyclicTreeIsSearchedOnceAndTheAddressAfterItFound) {
  // A group whose children are itself, eight times over: a search that
  // entered it again at every level would read 8^8 elements before it got
  // to the address beside it.
  Json loop =
      group(Json::array(), {{"id", "loop"},
                            {"attributes",
                             {{"AXChildren",
                               {{"elements", Json::array({"loop", "loop", "loop", "loop", "loop",
                                                          "loop", "loop", "loop"})}}}}}});
  DesktopWorld world;
  world.app(kSafari, "Safari", "com.apple.Safari");
  world.window(kSafari, "safari.main", "Loop", frame(0, 25, 1200, 800),
               {loop, element("AXTextField", {{"url", "https://after.example/"}})});
  world.activate(kSafari);
  auto records = oneShot(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["url"], "https://after.example/");
}

TEST(BrowserAddress, AnElementMetAgainHigherUpIsSearchedFromThere) {
  // The address lies eight levels below a chain that the search meets first
  // at level 2 (the address would be at level 10, too deep), then at level 1.
  Json address = element("AXTextField", {{"id", "address"}, {"url", "https://deep.example/"}});
  Json chain = address;
  for (int level = 8; level >= 1; --level) chain = group({chain});
  chain["id"] = "chain";
  DesktopWorld world;
  world.app(kSafari, "Safari", "com.apple.Safari");
  world.window(
      kSafari, "safari.main", "Deep", frame(0, 25, 1200, 800),
      {group(Json::array(), {{"attributes", {{"AXChildren", {{"elements", {"chain"}}}}}}}), chain});
  world.activate(kSafari);
  auto records = oneShot(world);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["url"], "https://deep.example/");
}

TEST(BrowserAddress, OnlyForIdentifiersThatLookLikeABrowser) {
  for (const auto& [id, searched] : std::vector<std::pair<std::string, bool>>{
           {"com.example.search", true}, {"com.example.Notes", false}}) {
    DesktopWorld world;
    world.app(kSafari, "App", id);
    world.window(kSafari, "w", "W", frame(0, 0, 500, 500),
                 {element("AXGroup", {{"attributes", {{"AXURL", "plain text address"}}}})});
    world.activate(kSafari);
    auto records = oneShot(world);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].contains("url"), searched) << id;
    if (searched) {
      EXPECT_EQ(records[0]["url"], "plain text address");
    }
  }
}

TEST(Monitor, AnApplicationSwitchWritesOneRecord) {
  Monitor monitor(sampleDesktop());
  EXPECT_EQ(monitor.next()["appName"], "Notes");
  monitor.change({{"op", "activate"}, {"pid", kSafari}});
  Json record = monitor.next();
  EXPECT_EQ(record["appName"], "Safari");
  EXPECT_EQ(record["url"], "https://a.example/");
  // The address timer has nothing new to say about the page just reported.
  EXPECT_TRUE(monitor.silentFor(2200ms));
}

TEST(Monitor, ASpaceChangeWritesFourRecordsOverAboutASecond) {
  Monitor monitor(sampleDesktop());
  monitor.next();
  auto start = std::chrono::steady_clock::now();
  monitor.change({{"op", "space"}});
  std::vector<double> at;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(monitor.next()["appName"], "Notes");
    at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // The first at once, nearer the change than the last, 1.2 s after it;
  // the others at their delays, and no fifth.
  EXPECT_LT(at[0], at[3] / 2);
  EXPECT_GE(at[1], 0.2);
  EXPECT_GE(at[2], 0.55);
  EXPECT_GE(at[3], 1.15);
  EXPECT_TRUE(monitor.silentFor(1200ms));
}

TEST(Monitor, AChangedAddressIsReportedWithinAboutASecond) {
  DesktopWorld world = sampleDesktop();
  world.activate(kSafari);
  Monitor monitor(world);
  EXPECT_EQ(monitor.next()["url"], "https://a.example/");
  monitor.setAttribute("safari.address", "AXURL", {{"url", "https://b.example/page"}});
  EXPECT_EQ(monitor.next()["url"], "https://b.example/page");
  EXPECT_TRUE(monitor.silentFor(1500ms));
}

TEST(Monitor, AVanishedAddressIsReportedOnceAsEmpty) {
  DesktopWorld world = sampleDesktop();
  world.activate(kSafari);
  Monitor monitor(world);
  EXPECT_EQ(monitor.next()["url"], "https://a.example/");
  monitor.change(
      {{"op", "remove-attribute"}, {"element", "safari.address"}, {"attribute", "AXURL"}});
  EXPECT_EQ(monitor.next()["url"], "");
  EXPECT_TRUE(monitor.silentFor(2200ms));
  monitor.setAttribute("safari.address", "AXURL", "https://c.example/");
  EXPECT_EQ(monitor.next()["url"], "https://c.example/");
}

TEST(Monitor, ANamelessBrowserLosingItsAddressIsReportedToo) {
  DesktopWorld world = sampleDesktop();
  world.appAt(kSafari).erase("name");
  world.activate(kSafari);
  Monitor monitor(world);
  Json first = monitor.next();
  EXPECT_EQ(first["appName"], "");
  EXPECT_EQ(first["url"], "https://a.example/");
  monitor.change(
      {{"op", "remove-attribute"}, {"element", "safari.address"}, {"attribute", "AXURL"}});
  EXPECT_EQ(monitor.next()["url"], "");
  EXPECT_TRUE(monitor.silentFor(1500ms));
}

TEST(Monitor, ABrowserWithoutAnAddressStaysQuiet) {
  DesktopWorld world = sampleDesktop();
  world.activate(kSafari);
  Json& safari = world.appAt(kSafari);
  safari["children"][0]["children"] = Json::array();
  Monitor monitor(world);
  EXPECT_FALSE(monitor.next().contains("url"));
  EXPECT_TRUE(monitor.silentFor(2200ms));
}

TEST(Monitor, TheDockHidingAndShowingIsReported) {
  Monitor monitor(sampleDesktop());
  EXPECT_EQ(monitor.next()["isFullScreen"], false);
  monitor.change({{"op", "dock"}, {"visible", false}});
  Json hidden = monitor.next();
  EXPECT_EQ(hidden["isFullScreen"], true);
  EXPECT_FALSE(hidden.contains("dockBounds"));
  monitor.change({{"op", "dock"}, {"visible", true}});
  Json shown = monitor.next();
  EXPECT_EQ(shown["isFullScreen"], false);
  EXPECT_EQ(shown["dockBounds"], rect(0, 1050, 1440.5, 70));
}

TEST(Monitor, TheDockMovingIsReported) {
  Monitor monitor(sampleDesktop());
  monitor.next();
  monitor.setAttribute("dock.list", "AXSize", {{"size", {900.2, 64}}});
  EXPECT_EQ(monitor.next()["dockBounds"], rect(0, 1050, 900.2, 64));
  // A change below one point leaves the signature as it was.
  monitor.setAttribute("dock.list", "AXSize", {{"size", {900.7, 64}}});
  EXPECT_TRUE(monitor.silentFor(2200ms));
}

TEST(Monitor, NothingFrontmostAtFirstThenAnActivation) {
  DesktopWorld world = sampleDesktop();
  world.set("frontmost", nullptr);
  Monitor monitor(world);
  EXPECT_TRUE(monitor.silentFor(600ms));
  monitor.change({{"op", "activate"}, {"pid", kNotes}});
  EXPECT_EQ(monitor.next()["appName"], "Notes");
}

TEST(Monitor, StartedByTheWordAnywhereInTheArguments) {
  RunOptions options;
  options.args = {"whatever", "monitor"};
  options.world = sampleDesktop().build();
  ProgramSession session(programPath("frontsentry"), options);
  EXPECT_TRUE(session.readJsonLine());
  // Still running: a one-shot observer would have exited by now.
  EXPECT_FALSE(session.readLine(1500ms));
  session.kill(SIGTERM);
  auto result = session.wait();
  EXPECT_EQ(result.signal, SIGTERM);
}

}  // namespace
}  // namespace kestrune
