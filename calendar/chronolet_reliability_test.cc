// The store under several chronolet processes at once, and under processes
// killed in the middle of a write: nothing lost, nothing half-written.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "chronolet_test_world.h"

namespace kestrune::chronolet_test {
namespace {

CalendarWorld workWorld() {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}));
  return world;
}

std::string sqlite(const CalendarWorld& world, const std::string& sql) {
  testing::RunOptions options;
  options.args = {world.storePath(), sql};
  auto result = testing::runProgram("/usr/bin/sqlite3", options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// Every event the listing names can be read back whole.
std::set<std::string> readAll(const CalendarWorld& world) {
  Json listed = world.answer("list-events", {{"start", kMonday - kDay}, {"end", kMonday + 400 * kDay},
                                             {"limit", 1000000}});
  EXPECT_EQ(listed["successful"], true);
  std::set<std::string> titles;
  for (const auto& e : listed["events"]) {
    EXPECT_FALSE(e.value("id", "").empty());
    EXPECT_TRUE(e.contains("start_at") && e.contains("end_at"));
    titles.insert(e.value("title", ""));
  }
  EXPECT_EQ(titles.size(), listed["events"].size());
  return titles;
}

TEST(ChronoletReliability, SixteenWritersLoseNothing) {
  CalendarWorld world = workWorld();
  ASSERT_EQ(world.answer("list-calendars", Json::object())["resultCount"], 1);
  // 16 shells at once, each running 50 chronolet processes one after the other.
  std::string script =
      "bin=\"$1\"; for w in $(seq 1 16); do ("
      "  for n in $(seq 1 50); do"
      "    \"$bin\" create-event \"{\\\"title\\\":\\\"w$w-$n\\\",\\\"start\\\":$((1767571200 + w * 86400 + n * 60))}\";"
      "  done) & done; wait";
  testing::RunOptions options = world.options({"-c", script, "sh", testing::programPath("chronolet")});
  auto result = testing::runProgram("/bin/sh", options, std::chrono::milliseconds(110000));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& line : lines) {
    auto answer = parseJson(line);
    ASSERT_TRUE(answer.value) << line;
    ASSERT_EQ((*answer.value)["successful"], true) << line;
  }
  auto titles = readAll(world);
  EXPECT_EQ(titles.size(), 800u);
  for (int w = 1; w <= 16; ++w) {
    for (int n = 1; n <= 50; ++n) {
      EXPECT_EQ(titles.count("w" + std::to_string(w) + "-" + std::to_string(n)), 1u);
    }
  }
  EXPECT_EQ(sqlite(world, "PRAGMA integrity_check;"), "ok\n");
}

TEST(ChronoletReliability, AProcessKilledMidWriteLeavesTheStoreWhole) {
  CalendarWorld world = workWorld();
  ASSERT_EQ(world.answer("create-event", {{"title", "before"}, {"start", kMonday}})["successful"], true);
  // Every write now pauses inside its transaction; the kill lands there.
  world.set("writeDelayMs", 5000);
  int killed = 0;
  for (int i = 0; i < 4; ++i) {
    testing::ProgramSession session(
        testing::programPath("chronolet"),
        world.options({"create-event", Json{{"title", "killed" + std::to_string(i)},
                                            {"start", kMonday + (i + 1) * kHour}}.dump()}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool inside = false;
    while (!inside && std::chrono::steady_clock::now() < deadline) {
      for (const auto& a : session.actions()) inside |= a.value("op", "") == "calendar-write-paused";
      if (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(inside);
    session.kill(SIGKILL);
    auto result = session.wait();
    if (result.signal == SIGKILL) ++killed;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_GT(killed, 0);
  world.set("writeDelayMs", 0);
  EXPECT_EQ(sqlite(world, "PRAGMA integrity_check;"), "ok\n");
  auto titles = readAll(world);
  EXPECT_EQ(titles, (std::set<std::string>{"before"}));
  // The store takes new writes at once; no lock was left behind.
  EXPECT_EQ(world.answer("create-event", {{"title", "after"}, {"start", kMonday}})["successful"], true);
  EXPECT_EQ(readAll(world), (std::set<std::string>{"before", "after"}));
}

}  // namespace
}  // namespace kestrune::chronolet_test
