// The store under several chronolet processes at once, and under processes
// killed in the middle of a write: nothing lost, nothing half-written.
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"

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
  Json listed =
      world.answer("list-events",
                   {{"start", kMonday - kDay}, {"end", kMonday + 400 * kDay}, {"limit", 1000000}});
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
      "    \"$bin\" create-event \"{\\\"title\\\":\\\"w$w-$n\\\",\\\"start\\\":$((1767571200 + w * "
      "86400 + n * 60))}\";"
      "  done) & done; wait";
  testing::RunOptions options =
      world.options({"-c", script, "sh", testing::programPath("chronolet")});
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
  ASSERT_EQ(world.answer("create-event", {{"title", "before"}, {"start", kMonday}})["successful"],
            true);
  // Every write now pauses inside its transaction; the kill lands there.
  world.set("writeDelayMs", 5000);
  int killed = 0;
  for (int i = 0; i < 4; ++i) {
    testing::ProgramSession session(
        testing::programPath("chronolet"),
        world.options({"create-event", Json{{"title", "killed" + std::to_string(i)},
                                            {"start", kMonday + (i + 1) * kHour}}
                                           .dump()}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool inside = false;
    while (!inside && std::chrono::steady_clock::now() < deadline) {
      for (const auto& a : session.actions())
        inside |= a.value("op", "") == "calendar-write-paused";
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
  EXPECT_EQ(world.answer("create-event", {{"title", "after"}, {"start", kMonday}})["successful"],
            true);
  EXPECT_EQ(readAll(world), (std::set<std::string>{"before", "after"}));
}

// Several runs at once on one event and on one series, as the host starts
// them: every change a run answered success for is there afterwards, and the
// series keeps exactly its occurrences.
struct Change {
  std::string day;  // the local day of the occurrence changed
  std::string field;
  std::string value;
  std::vector<std::string> args;
};

std::optional<Json> answerOf(testing::RunResult result) {
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  EXPECT_EQ(lines.size(), 1u) << result.out;
  if (lines.size() != 1) return std::nullopt;
  return parseJson(lines[0]).value;
}

// Starts every run before waiting for any; the answers in the same order.
std::vector<Json> atOnce(const CalendarWorld& world,
                         const std::vector<std::vector<std::string>>& runs) {
  std::vector<std::unique_ptr<testing::ProgramSession>> sessions;
  for (const auto& args : runs) {
    sessions.push_back(std::make_unique<testing::ProgramSession>(testing::programPath("chronolet"),
                                                                 world.options(args)));
  }
  std::vector<Json> answers;
  for (auto& session : sessions)
    answers.push_back(answerOf(session->wait(std::chrono::seconds(60))).value_or(Json()));
  return answers;
}

std::string dayOf(const Json& event) { return event.value("start_at", "").substr(0, 10); }

TEST(ChronoletReliability, ConcurrentUpdatesOfOneEventAndOneSeriesKeepEveryAcknowledgedChange) {
  const double seriesStart = kMonday + 10 * kHour;
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    CalendarWorld world = workWorld();
    world.event(eventSpec("a", "w", "Standup", kMonday + 9 * kHour))
        .event(eventSpec("s", "w", "Series", seriesStart,
                         {{"recurrence", {{"frequency", "daily"}, {"count", 20}}}}));
    auto occurrence = [&](int day) {
      return "s/" + std::to_string(static_cast<long long>(seriesStart + day * kDay));
    };
    auto dayName = [&](int day) {
      return std::string("2026-01-") + (day + 5 < 10 ? "0" : "") + std::to_string(day + 5);
    };
    std::string t = "-" + std::to_string(trial);
    auto update = [](Json args) { return std::vector<std::string>{"update-event", args.dump()}; };
    std::vector<Change> changes = {
        {"2026-01-05", "title", "Moved" + t, update({{"id", "a"}, {"title", "Moved" + t}})},
        {"2026-01-05", "location", "Room" + t, update({{"id", "a"}, {"location", "Room" + t}})},
        {"2026-01-05", "notes", "Notes" + t, update({{"id", "a"}, {"notes", "Notes" + t}})},
        {dayName(4), "title", "From4" + t, update({{"id", occurrence(4)}, {"title", "From4" + t}})},
        {dayName(9), "location", "From9" + t,
         update({{"id", occurrence(9)}, {"location", "From9" + t}})},
        {dayName(9), "notes", "Only9" + t,
         update({{"id", occurrence(9)}, {"notes", "Only9" + t}, {"span", "this"}})},
        {dayName(14), "title", "Only14" + t,
         update({{"id", occurrence(14)}, {"title", "Only14" + t}, {"span", "this"}})},
    };
    // The store exists before the runs race.
    ASSERT_EQ(world.answer("get-event", {{"id", "a"}})["found"], true);
    std::vector<std::vector<std::string>> runs;
    for (const auto& c : changes) runs.push_back(c.args);
    auto answers = atOnce(world, runs);

    Json listed = world.answer("list-events",
                               {{"start", kMonday}, {"end", kMonday + 30 * kDay}, {"limit", 1000}});
    std::map<std::string, Json> series, single;
    for (const auto& e : listed["events"]) {
      bool isSeries = e.value("id", "").rfind("a", 0) != 0;
      auto& byDay = isSeries ? series : single;
      EXPECT_EQ(byDay.count(dayOf(e)), 0u) << "two occurrences on " << dayOf(e);
      byDay[dayOf(e)] = e;
    }
    EXPECT_EQ(series.size(), 20u) << listed.dump();
    EXPECT_EQ(single.size(), 1u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const Change& c = changes[i];
      if (answers[i].value("successful", false) != true) {
        // Refused, or the occurrence had moved to another series before it
        // was read: either way the host is told.
        std::string error = answers[i].value("error", "");
        EXPECT_TRUE(error == "save_failed" || error == "not_found") << answers[i].dump();
        continue;
      }
      const auto& byDay = i < 3 ? single : series;
      auto it = byDay.find(c.day);
      ASSERT_NE(it, byDay.end()) << c.day;
      EXPECT_EQ(it->second.value(c.field, ""), c.value)
          << "acknowledged change lost: " << c.args[1] << "\n"
          << it->second.dump();
    }
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(answers[i]["successful"], true);
  }
}

}  // namespace
}  // namespace kestrune::chronolet_test
