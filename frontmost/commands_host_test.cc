// frontsentry's commands as the host runs them: the real binary on a small
// world, its exit status, its one line of standard error or output, and what
// it asked of the simulated Mac.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::DesktopWorld;
using testing::frame;
using testing::programPath;
using testing::RunOptions;
using testing::RunResult;

constexpr const char* kNotesId = "com.apple.Notes";
constexpr const char* kNotesUrl = "file:///Applications/Notes.app/";

struct Timed {
  RunResult result;
  std::chrono::duration<double> elapsed;
};

Timed run(std::vector<std::string> args, const DesktopWorld& world) {
  RunOptions options;
  options.args = std::move(args);
  options.world = world.build();
  auto start = std::chrono::steady_clock::now();
  RunResult result = testing::runProgram(programPath("frontsentry"), options, 20s);
  return {std::move(result), std::chrono::steady_clock::now() - start};
}

std::vector<Json> actionsNamed(const RunResult& result, const std::string& op) {
  std::vector<Json> found;
  for (const auto& a : result.actions) {
    if (a.value("op", "") == op) found.push_back(a);
  }
  return found;
}

// Finder in front, Notes behind it (pid 412) with one large window.
DesktopWorld notesWorld(Json notesFields = Json::object()) {
  DesktopWorld world;
  world.app(300, "Finder", "com.apple.finder");
  world.activate(300);
  world.app(412, "Notes", kNotesId, std::move(notesFields));
  world.window(412, "notes.main", "Groceries", frame(100, 80, 900, 600));
  return world;
}

// The runner's deadline (20 s) bounds every command from above; a wait's
// lower bound is checked where the wait is the point.
void expectFailure(const Timed& run, const std::string& message) {
  EXPECT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.exitStatus, 1);
  EXPECT_EQ(run.result.err, message.empty() ? "" : message + "\n");
  EXPECT_EQ(run.result.out, "");
}

void expectSuccess(const Timed& run) {
  EXPECT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.out, "");
}

// --- activate ---

TEST(Activate, RejectsAnythingButASigned32BitDecimal) {
  for (const std::string pid :
       {"", "41a2", "2147483648", "-2147483649", " 412", "412 ", "+", "0x19c"}) {
    SCOPED_TRACE(pid);
    auto r = run({"activate", pid}, notesWorld());
    expectFailure(r, "Invalid PID: " + pid);
    EXPECT_TRUE(actionsNamed(r.result, "activate").empty());
  }
}

TEST(Activate, NamesTheParsedPidWhenNoApplicationHasIt) {
  expectFailure(run({"activate", "-0"}, notesWorld()), "No running application with PID 0");
  expectFailure(run({"activate", "+0999"}, notesWorld()), "No running application with PID 999");
}

TEST(Activate, UnhidesThenActivatesWithAllWindowsIgnoringOtherApps) {
  auto r = run({"activate", "+412"}, notesWorld({{"hidden", true}}));
  expectSuccess(r);
  auto unhides = actionsNamed(r.result, "unhide");
  auto activations = actionsNamed(r.result, "activate");
  ASSERT_EQ(unhides.size(), 1u);
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(unhides[0]["pid"], 412);
  EXPECT_EQ(activations[0]["pid"], 412);
  EXPECT_EQ(activations[0]["options"], 3);
  EXPECT_LE(unhides[0]["t"].get<double>(), activations[0]["t"].get<double>());
}

TEST(Activate, WaitsForALateActivation) {
  auto r = run({"activate", "412"}, notesWorld({{"activation", 0.5}}));
  expectSuccess(r);
  EXPECT_GE(r.elapsed, 0.45s);
}

TEST(Activate, RefusedActivationEndsWithStatusOneAndNoMessage) {
  auto r = run({"activate", "412"}, notesWorld({{"activation", "refuse"}}));
  expectFailure(r, "");
}

TEST(Activate, ActivationThatNeverTakesEffectGivesUpAfterThreeSeconds) {
  auto r = run({"activate", "412"}, notesWorld({{"activation", "never"}}));
  expectFailure(r, "");
  EXPECT_GE(r.elapsed, 2.9s);
}

// --- activate-bundle ---

TEST(ActivateBundle, NeedsARunningApplicationWithExactlyThatIdentifier) {
  for (const std::string id : {"com.apple.notes", "com.apple.Note", ""}) {
    SCOPED_TRACE(id);
    expectFailure(run({"activate-bundle", id}, notesWorld()),
                  "No running application with bundle identifier: " + id);
  }
}

TEST(ActivateBundle, ActivatesTheFirstInWorkspaceOrder) {
  DesktopWorld world = notesWorld();
  world.app(413, "Notes 2", kNotesId);
  auto r = run({"activate-bundle", kNotesId}, world);
  expectSuccess(r);
  auto activations = actionsNamed(r.result, "activate");
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0]["pid"], 412);
  EXPECT_EQ(activations[0]["options"], 3);
}

TEST(ActivateBundle, WaitsForALateActivation) {
  auto r = run({"activate-bundle", kNotesId}, notesWorld({{"activation", 0.5}}));
  expectSuccess(r);
  EXPECT_GE(r.elapsed, 0.45s);
}

TEST(ActivateBundle, RefusedActivationIsReported) {
  expectFailure(run({"activate-bundle", kNotesId}, notesWorld({{"activation", "refuse"}})),
                std::string("Could not activate application: ") + kNotesId);
}

TEST(ActivateBundle, ActivationThatNeverTakesEffectIsReportedAfterThreeSeconds) {
  auto r = run({"activate-bundle", kNotesId}, notesWorld({{"activation", "never"}}));
  expectFailure(r, std::string("Could not activate application: ") + kNotesId);
  EXPECT_GE(r.elapsed, 2.9s);
}

// --- open-url-and-activate ---

DesktopWorld installedNotes(Json installed, Json notesFields = Json::object()) {
  DesktopWorld world = notesWorld(std::move(notesFields));
  installed["bundleId"] = kNotesId;
  installed["url"] = kNotesUrl;
  world.set("installed", Json::array({installed}));
  return world;
}

TEST(OpenUrlAndActivate, PassesTheUrlAsGivenAndSucceedsOnceAWindowShows) {
  const std::string url = "https://example.com/a%20b?q=$(reboot);x=$HOME&y='1'&z=a;rm";
  auto r = run({"open-url-and-activate", kNotesId, url}, installedNotes(Json::object()));
  expectSuccess(r);
  auto opens = actionsNamed(r.result, "open-urls");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["urls"], Json::array({url}));
  EXPECT_EQ(opens[0]["application"], kNotesUrl);
  EXPECT_EQ(opens[0]["activates"], true);
  auto activations = actionsNamed(r.result, "activate");
  ASSERT_FALSE(activations.empty());
  EXPECT_EQ(activations.back()["pid"], 412);
  EXPECT_EQ(activations.back()["options"], 3);
}

TEST(OpenUrlAndActivate, RejectedUrl) {
  for (const std::string url : {"", "not a url", "https://example.com/%zz"}) {
    SCOPED_TRACE(url);
    auto r = run({"open-url-and-activate", kNotesId, url}, installedNotes(Json::object()));
    expectFailure(r, "Invalid URL: " + url);
    EXPECT_TRUE(actionsNamed(r.result, "open-urls").empty());
  }
}

TEST(OpenUrlAndActivate, NoApplicationBundleForTheIdentifier) {
  expectFailure(run({"open-url-and-activate", "com.example.none", "https://example.com"},
                    installedNotes(Json::object())),
                "No application for bundle identifier: com.example.none");
}

TEST(OpenUrlAndActivate, ReportsTheOpenError) {
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com/x"},
               installedNotes({{"error", "The document could not be opened."}}));
  expectFailure(r, "Could not open https://example.com/x: The document could not be opened.");
}

TEST(OpenUrlAndActivate, GivesUpWhenTheOpenNeverCompletes) {
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com"},
               installedNotes({{"open", "never"}}));
  expectFailure(r, std::string("Timed out opening URL in ") + kNotesId);
  EXPECT_GE(r.elapsed, 4.9s);
}

TEST(OpenUrlAndActivate, ACompletionAfterTheWaitIsNotWaitedFor) {
  // Due after the runner's deadline: waiting for it would time the run out.
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com"},
               installedNotes({{"open", 30}}));
  expectFailure(r, std::string("Timed out opening URL in ") + kNotesId);
}

TEST(OpenUrlAndActivate, WaitsForALateCompletion) {
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com"},
               installedNotes({{"open", 0.5}}));
  expectSuccess(r);
  EXPECT_GE(r.elapsed, 0.45s);
}

TEST(OpenUrlAndActivate, NoRunningApplicationAfterTheOpen) {
  DesktopWorld world;
  world.app(300, "Finder", "com.apple.finder");
  world.activate(300);
  world.set("installed", Json::array({{{"bundleId", kNotesId}, {"url", kNotesUrl}}}));
  expectFailure(run({"open-url-and-activate", kNotesId, "https://example.com"}, world),
                std::string("Application did not launch: ") + kNotesId);
}

TEST(OpenUrlAndActivate, ActivationRefused) {
  expectFailure(run({"open-url-and-activate", kNotesId, "https://example.com"},
                    installedNotes(Json::object(), {{"activation", "refuse"}})),
                std::string("Could not activate application: ") + kNotesId);
}

TEST(OpenUrlAndActivate, ActivationThatNeverTakesEffect) {
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com"},
               installedNotes(Json::object(), {{"activation", "never"}}));
  expectFailure(r, std::string("Could not activate application: ") + kNotesId);
  EXPECT_GE(r.elapsed, 2.9s);
}

TEST(OpenUrlAndActivate, NoLargeEnoughWindowAfterThreeSeconds) {
  DesktopWorld world;
  world.app(300, "Finder", "com.apple.finder");
  world.activate(300);
  world.app(412, "Notes", kNotesId);
  world.window(412, "notes.small", "Small", frame(100, 80, 199, 600));
  world.set("installed", Json::array({{{"bundleId", kNotesId}, {"url", kNotesUrl}}}));
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com"}, world);
  expectFailure(r, std::string("Application has no on-screen window: ") + kNotesId);
  EXPECT_GE(r.elapsed, 2.9s);
}

TEST(OpenUrlAndActivate, LaunchesAnApplicationThatWasNotRunning) {
  DesktopWorld world;
  world.app(300, "Finder", "com.apple.finder");
  world.activate(300);
  Json launched = {
      {"pid", 777}, {"name", "Notes"}, {"bundleId", kNotesId}, {"children", Json::array()}};
  world.set("installed",
            Json::array({{{"bundleId", kNotesId}, {"url", kNotesUrl}, {"launches", launched}}}));
  // It launches without a window: everything up to the window wait succeeds.
  auto r = run({"open-url-and-activate", kNotesId, "https://example.com"}, world);
  expectFailure(r, std::string("Application has no on-screen window: ") + kNotesId);
  auto activations = actionsNamed(r.result, "activate");
  ASSERT_FALSE(activations.empty());
  EXPECT_EQ(activations.back()["pid"], 777);
}

// --- window-bounds ---

std::string windowBoundsOf(const DesktopWorld& world) {
  auto r = run({"window-bounds", kNotesId}, world);
  EXPECT_EQ(r.result.exitStatus, 0);
  EXPECT_EQ(r.result.err, "");
  return r.result.out;
}

Json entry(std::int64_t pid, Json bounds, Json extra = Json::object()) {
  Json e = {{"pid", pid},
            {"ownerName", "Notes"},
            {"layer", 0},
            {"onScreen", true},
            {"bounds",
             {{"X", bounds[0]}, {"Y", bounds[1]}, {"Width", bounds[2]}, {"Height", bounds[3]}}}};
  e.update(extra);
  return e;
}

TEST(WindowBounds, LargestQualifyingWindowOfAnyProcessWithTheIdentifier) {
  DesktopWorld world;
  world.app(412, "Notes", kNotesId);
  world.app(413, "Notes helper", kNotesId);
  world.app(500, "Other", "com.example.other");
  world.entry(entry(412, frame(0, 0, 300, 300)));
  world.entry(entry(500, frame(0, 0, 2000, 2000)));
  world.entry(entry(413, frame(-1.5, 20.9, 800.7, 600.2)));
  world.entry(entry(412, frame(0, 0, 199.9, 5000)));
  EXPECT_EQ(windowBoundsOf(world),
            "{\"found\":true,\"x\":-1,\"y\":20,\"width\":800,\"height\":600}\n");
}

TEST(WindowBounds, SmallWindowsAndOtherLayersAreNotFound) {
  DesktopWorld world;
  world.app(412, "Notes", kNotesId);
  world.entry(entry(412, frame(0, 0, 199, 900)));
  world.entry(entry(412, frame(0, 0, 900, 199)));
  world.entry(entry(412, frame(0, 0, 900, 900), {{"layer", 3}}));
  EXPECT_EQ(windowBoundsOf(world), "{\"found\":false}\n");
}

TEST(WindowBounds, EqualAreasKeepTheFrontmostAndMissingLayerCounts) {
  DesktopWorld world;
  world.app(412, "Notes", kNotesId);
  Json noLayer = entry(412, frame(10, 10, 400, 300));
  noLayer.erase("layer");
  world.entry(noLayer);
  world.entry(entry(412, frame(50, 50, 300, 400)));
  EXPECT_EQ(windowBoundsOf(world),
            "{\"found\":true,\"x\":10,\"y\":10,\"width\":400,\"height\":300}\n");
}

TEST(WindowBounds, IncompleteEntriesAndUnknownOwnersAreSkipped) {
  DesktopWorld world;
  world.app(412, "Notes", kNotesId);
  Json noOwner = entry(412, frame(0, 0, 1000, 1000));
  noOwner.erase("pid");
  world.entry(noOwner);
  world.entry(entry(4294967708, frame(0, 0, 1000, 1000)));  // 412 + 2^32
  Json partial = entry(412, frame(0, 0, 1000, 1000));
  partial["bounds"].erase("Height");
  world.entry(partial);
  EXPECT_EQ(windowBoundsOf(world), "{\"found\":false}\n");
}

TEST(WindowBounds, NoApplicationOrNoWindowListIsNotFound) {
  DesktopWorld none;
  EXPECT_EQ(windowBoundsOf(none), "{\"found\":false}\n");
  DesktopWorld unavailable = notesWorld();
  unavailable.set("windowListUnavailable", true);
  EXPECT_EQ(windowBoundsOf(unavailable), "{\"found\":false}\n");
}

// --- argument dispatch ---

TEST(Dispatch, WithoutACompleteCommandTheObserverReportsOnce) {
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"window-bounds"},
                                                       {"activate"},
                                                       {"open-url-and-activate", kNotesId},
                                                       {"Activate", "412"},
                                                       {"bogus", "x", "y"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = run(args, notesWorld());
    EXPECT_EQ(r.result.exitStatus, 0);
    EXPECT_EQ(r.result.err, "");
    auto lines = r.result.outLines();
    ASSERT_EQ(lines.size(), 1u);
    auto record = parseJsonObject(lines[0]);
    ASSERT_TRUE(record.value) << lines[0];
    EXPECT_EQ((*record.value)["appName"], "Finder");
    EXPECT_TRUE(actionsNamed(r.result, "activate").empty());
  }
}

TEST(Dispatch, FurtherArgumentsAreIgnored) {
  auto r = run({"window-bounds", kNotesId, "extra", "monitor"}, notesWorld());
  EXPECT_EQ(r.result.exitStatus, 0);
  EXPECT_EQ(r.result.out, "{\"found\":true,\"x\":100,\"y\":80,\"width\":900,\"height\":600}\n");
}

}  // namespace
}  // namespace kestrune
