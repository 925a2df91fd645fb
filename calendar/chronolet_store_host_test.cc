// chronolet against stores in awkward states, through the real binary: a
// store another process is writing to, series that began long ago, zones that
// skip a day, text that is not UTF-8 (on the command line and in the store),
// and dates at the end of the calendar.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"

namespace kestrune::chronolet_test {
namespace {

CalendarWorld workWorld() {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("a", "w", "Standup", kMonday + 9 * kHour));
  return world;
}

// One change of each kind of event "a", and the code of its refusal.
struct Change {
  std::string subcommand;
  Json args;
  std::string refusal;
};

std::vector<Change> everyChange() {
  return {{"update-event", {{"id", "a"}, {"title", "Moved"}}, "save_failed"},
          {"create-event", {{"title", "New"}, {"start", kMonday}}, "save_failed"},
          {"delete-event", {{"id", "a"}}, "delete_failed"}};
}

// A second writer on the store file, as another program would be.
class Writer {
 public:
  explicit Writer(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  ~Writer() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  }
  // The first column of the first row, or -1 without a row.
  long long number(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    long long value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(ChronoletStoreLocks, ReadsGoOnWhileAnotherProcessWritesAndWritesGiveUpWithTheirReply) {
  CalendarWorld world = workWorld();
  world.set("busyTimeoutMs", 200);
  ASSERT_EQ(world.answer("get-event", {{"id", "a"}})["found"], true);  // made and seeded
  Writer other(world.storePath());
  other.exec("BEGIN IMMEDIATE");
  other.exec("UPDATE events SET title = 'uncommitted' WHERE identifier = 'a'");

  EXPECT_EQ(world.answer("access", Json::object())["access"], "full");
  EXPECT_EQ(world.answer("list-calendars", Json::object())["resultCount"], 1);
  Json listed = world.answer("list-events", {{"start", kMonday}, {"end", kMonday + kDay}});
  ASSERT_EQ(listed["resultCount"], 1);
  EXPECT_EQ(listed["events"][0]["title"], "Standup");
  EXPECT_EQ(world.answer("get-event", {{"id", "a"}})["event"]["title"], "Standup");

  for (const auto& change : everyChange()) {
    SCOPED_TRACE(change.subcommand);
    Json answer = world.answer(change.subcommand, change.args);
    EXPECT_EQ(answer["successful"], false);
    EXPECT_EQ(answer["error"], change.refusal);
    EXPECT_FALSE(answer.value("message", "").empty());
  }
  other.exec("ROLLBACK");
  EXPECT_EQ(world.answer("update-event", {{"id", "a"}, {"title", "Moved"}})["successful"], true);
  EXPECT_EQ(world.answer("get-event", {{"id", "a"}})["event"]["title"], "Moved");
}

TEST(ChronoletStoreSeries, ACountedSeriesFromLongAgoReachesTheRange) {
  // 0001-01-01T09:00:00Z, every day, far more often than the years since.
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("old", "w", "Old habit", -62135564400.0,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 1000000000}}}}))
      .event(eventSpec("ended", "w", "Ended", -62135564400.0,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 700000}}}}));
  double day = 1748736000;  // 2025-06-01T00:00:00Z
  Json listed = world.answer("list-events", {{"start", day}, {"end", day + kDay}});
  ASSERT_EQ(listed["resultCount"], 1) << listed.dump();
  EXPECT_EQ(listed["events"][0]["start_at"], "2025-06-01T09:00:00Z");
  std::string id = listed["events"][0]["id"];
  Json got = world.answer("get-event", {{"id", id}});
  EXPECT_EQ(got["event"]["start_at"], "2025-06-01T09:00:00Z");
}

TEST(ChronoletStoreSeries, AYearlySeriesFromTheFirstInstantShowsItsFirstYearEastOfUtcToo) {
  const double first = -62135596800.0;  // 0001-01-01T00:00:00Z
  const std::pair<const char*, std::vector<std::string>> zones[] = {
      {"UTC", {"0001-01-01T00:00:00Z", "0002-01-01T00:00:00Z"}},
      {"Europe/Berlin", {"0001-01-01T00:53:28+00:53:28", "0002-01-01T00:53:28+00:53:28"}},
  };
  for (const auto& [tz, starts] : zones) {
    SCOPED_TRACE(tz);
    CalendarWorld world;
    world.timeZone(tz)
        .calendar(calendarSpec("w", "Work", {{"default", true}}))
        .event(eventSpec("y", "w", "New year", first,
                         {{"recurrence", {{"frequency", "yearly"}, {"count", 3}}}}));
    Json listed = world.answer("list-events", {{"start", first}, {"end", first + 730 * kDay}});
    std::vector<std::string> shown;
    for (const auto& e : listed["events"]) shown.push_back(e["start_at"]);
    EXPECT_EQ(shown, starts) << listed.dump();
  }
}

TEST(ChronoletStoreZones, ADayTheZoneSkipsIsNeitherAnEmptyEventNorADoubledOccurrence) {
  // Samoa went from 2011-12-29 straight to 2011-12-31.
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}})).timeZone("Pacific/Apia");
  double dec29 = 1325152800;  // 2011-12-29T00:00:00-10:00
  Json created =
      world.answer("create-event", {{"title", "Trip"}, {"start", dec29}, {"all_day", true}});
  EXPECT_EQ(created["event"]["start_at"], "2011-12-29T00:00:00-10:00");
  EXPECT_EQ(created["event"]["end_at"], "2011-12-31T00:00:00+14:00");

  CalendarWorld series;
  series.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("d", "w", "Daily", dec29 - 2 * kDay + 9 * kHour,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 6}}}}))
      .timeZone("Pacific/Apia");
  Json listed =
      series.answer("list-events", {{"start", dec29 - 3 * kDay}, {"end", dec29 + 10 * kDay}});
  std::vector<std::string> starts;
  for (const auto& e : listed["events"]) starts.push_back(e["start_at"]);
  EXPECT_EQ(starts,
            (std::vector<std::string>{"2011-12-27T09:00:00-10:00", "2011-12-28T09:00:00-10:00",
                                      "2011-12-29T09:00:00-10:00", "2011-12-31T09:00:00+14:00",
                                      "2012-01-01T09:00:00+14:00"}));
}

TEST(ChronoletStoreText, MeetingLinksEndAtEveryWhiteSpaceCharacter) {
  CalendarWorld world = workWorld();
  for (std::string space : {"\v", "\u0085"}) {
    Json created = world.answer(
        "create-event",
        {{"title", "Call"}, {"start", kMonday}, {"notes", "https://meet.example/r" + space + "x"}});
    EXPECT_EQ(created["event"]["meeting_link"], "https://meet.example/r");
  }
}

TEST(ChronoletStoreText, ArgumentsThatAreNotUtf8AreDecodedWithReplacementCharacters) {
  CalendarWorld world = workWorld();
  std::string args = R"({"title":"Caf)" + std::string("\xe9") + R"(","start":)" +
                     std::to_string(static_cast<long long>(kMonday)) + "}";
  Json created = world.run({"create-event", args}).answer;
  EXPECT_EQ(created["successful"], true) << created.dump();
  EXPECT_EQ(created["event"]["title"], "Caf\uFFFD");
  Json unknown = world.run({"list\xff"}).answer;
  EXPECT_EQ(unknown, (Json{{"successful", false},
                           {"error", "unknown_command"},
                           {"message", "Unknown subcommand: list\uFFFD"}}));
}

TEST(ChronoletStoreText, TextAnotherProgramStoredThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  CalendarWorld world = workWorld();
  ASSERT_EQ(world.answer("get-event", {{"id", "a"}})["found"], true);
  Writer other(world.storePath());
  other.exec(
      "UPDATE events SET title = CAST(X'4F6666FF' AS TEXT), notes = CAST(X'C328' AS TEXT) "
      "WHERE identifier = 'a'");
  Json listed = world.answer("list-events", {{"start", kMonday}, {"end", kMonday + kDay}});
  ASSERT_EQ(listed["successful"], true) << listed.dump();
  EXPECT_EQ(listed["events"][0]["title"], "Off\uFFFD");
  EXPECT_EQ(listed["events"][0]["notes"], "\uFFFD(");
  Json deleted = world.answer("delete-event", {{"id", "a"}});
  EXPECT_EQ(deleted["successful"], true);
  EXPECT_EQ(deleted["title"], "Off\uFFFD");
}

TEST(ChronoletStoreDates, DatesAtTheEndOfTheCalendarAreRefusedOrWrittenWithFourDigits) {
  struct Case {
    const char* tz;
    double start;
  };
  // The end (an hour later) or the local time falls after 9999-12-31.
  const Case refused[] = {{"UTC", 253402297200.0 + 1800}, {"Pacific/Kiritimati", 253402250000.0}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.tz);
    CalendarWorld world = workWorld();
    world.timeZone(c.tz);
    Json created = world.answer("create-event", {{"title", "Late"}, {"start", c.start}});
    EXPECT_EQ(created["successful"], false) << created.dump();
    EXPECT_EQ(created["error"], "save_failed");
    Json listed = world.answer("list-events", {{"start", c.start - kDay}, {"end", 253402300799.0}});
    EXPECT_EQ(listed["resultCount"], 0);
  }
  // An hour that still fits is kept and written whole.
  CalendarWorld world = workWorld();
  world.timeZone("Pacific/Kiritimati");
  Json kept = world.answer("create-event", {{"title", "Last"}, {"start", 253402200000.0}});
  ASSERT_EQ(kept["successful"], true) << kept.dump();
  EXPECT_EQ(kept["event"]["start_at"], "9999-12-31T10:00:00+14:00");
  EXPECT_EQ(kept["event"]["end_at"], "9999-12-31T11:00:00+14:00");
  // One that another program stored beyond the calendar still has both dates.
  CalendarWorld foreign = workWorld();
  foreign.event(eventSpec("x", "w", "Beyond", 253402297000.0, {{"end", 253402400000.0}}));
  Json got = foreign.answer("get-event", {{"id", "x"}});
  EXPECT_EQ(got["event"]["start_at"], "9999-12-31T22:56:40Z");
  EXPECT_EQ(got["event"]["end_at"], "9999-12-31T23:59:59Z");
}

TEST(ChronoletStoreWorlds, CalendarSectionsOfTheWrongShapeAreEmptyOrDefaulted) {
  const Json sections[] = {
      Json(5),
      Json{{"access", 3},
           {"busyTimeoutMs", "x"},
           {"writeDelayMs", {1}},
           {"calendars", {{"a", 1}}},
           {"events", "none"}},
      Json{{"access", {{"status", "full"}, {"answer", 2}}},
           {"events", {{{"start", 0}, {"recurrence", {{"frequency", 1}}}}}}},
  };
  for (const auto& section : sections) {
    SCOPED_TRACE(section.dump());
    StoreDir dir;
    testing::RunOptions options;
    options.args = {"list-calendars"};
    options.world = Json{{"calendar", section}};
    options.env = {{"XDG_DATA_HOME", dir.dir()}, {"TZ", "UTC"}};
    auto result = testing::runProgram(testing::programPath("chronolet"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    auto answer = parseJson(result.out).value.value_or(Json());
    EXPECT_EQ(answer["successful"], true) << result.out;
  }
}

// Detached occurrences as files written before they followed their series
// left them: one past the end of a series that was split, one still named
// after a place where a live occurrence now stands, and one that lost its
// place when the series moved under it.
TEST(ChronoletStoreSeries, DetachedOccurrencesOfOlderFilesGetNamesOfTheirOwn) {
  const double nine = kMonday + 9 * kHour;
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("s", "w", "Daily", nine,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 5}}}}));
  ASSERT_EQ(world.answer("get-event", {{"id", "s"}})["found"], true);  // made and seeded
  auto at = [&](double day) { return std::to_string(static_cast<long long>(nine + day * kDay)); };
  {
    Writer old(world.storePath());
    old.exec("DELETE FROM meta WHERE key = 'layout'");
    old.exec(
        "UPDATE events SET recurrence = '{\"frequency\":\"daily\",\"interval\":1,"
        "\"until\":" +
        at(3) + "}', exceptions = '[" + at(1) + "," + at(4) + "]' WHERE identifier = 's'");
    const std::tuple<const char*, std::string, std::string> rows[] = {
        {"Stranded", "s/" + at(4), at(4)},  // past the series' end
        {"Misnamed", "s/" + at(2), at(1)},  // named after the live occurrence of day 2
        {"Lost", "s/" + at(0), at(0.5)},    // holds no place any more
    };
    for (const auto& [title, id, original] : rows) {
      old.exec(
          "INSERT INTO events (identifier, calendar_id, title, start_date, end_date, all_day, "
          "exceptions, detached_from, original_start) SELECT '" +
          id + "', 'w', '" + title + "', " + original + ", " + original +
          " + 3600, 0, '[]', row, " + original + " FROM events WHERE identifier = 's'");
    }
  }
  Json listed = world.answer("list-events", {{"start", kMonday}, {"end", kMonday + 7 * kDay}});
  std::set<std::string> ids;
  for (const auto& e : listed["events"]) {
    EXPECT_TRUE(ids.insert(e["id"].get<std::string>()).second) << listed.dump();
    EXPECT_EQ(world.answer("get-event", {{"id", e["id"]}})["event"]["title"], e["title"]);
  }
  EXPECT_EQ(ids.size(), 6u) << listed.dump();
  EXPECT_EQ(world.answer("get-event", {{"id", "s/" + at(2)}})["event"]["title"], "Daily");
  EXPECT_EQ(world.answer("get-event", {{"id", "s/" + at(1)}})["event"]["title"], "Misnamed");
  // The live occurrence of day 2 detaches under its own name.
  Json detached =
      world.answer("update-event", {{"id", "s/" + at(2)}, {"title", "Own"}, {"span", "this"}});
  EXPECT_EQ(detached["successful"], true) << detached.dump();
  // The stranded one stands alone: removing it without a span removes it.
  EXPECT_EQ(world.answer("delete-event", {{"id", "s/" + at(4)}})["successful"], true);
  Json after = world.answer("list-events", {{"start", kMonday}, {"end", kMonday + 7 * kDay}});
  std::vector<std::string> titles;
  for (const auto& e : after["events"]) titles.push_back(e["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Daily", "Lost", "Misnamed", "Own", "Daily"}));
}

// A store file made before detached occurrences were named after their
// places (no 'layout' key): the fix-up of the first process to open it.
CalendarWorld oldFileWorld(Json settings) {
  CalendarWorld world = workWorld();
  for (auto& [key, value] : settings.items()) world.set(key, value);
  EXPECT_EQ(world.answer("get-event", {{"id", "a"}})["found"], true);  // made and seeded
  Writer(world.storePath()).exec("DELETE FROM meta WHERE key = 'layout'");
  return world;
}

TEST(ChronoletStoreUpgrade, TheFixUpOfAnOldFileRunsOnceWhenManyProcessesOpenIt) {
  CalendarWorld world = oldFileWorld({{"writeDelayMs", 1000}});
  std::string args = Json{{"start", kMonday}, {"end", kMonday + kDay}}.dump();
  testing::RunOptions options = world.options(
      {"-c", "for i in 1 2 3 4 5 6 7 8 9 10; do \"$1\" list-events \"$2\" & done; wait", "sh",
       testing::programPath("chronolet"), args});
  auto result = testing::runProgram("/bin/sh", options, std::chrono::milliseconds(60000));
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 10u) << result.err;
  for (const auto& line : lines) {
    EXPECT_EQ(parseJson(line).value.value_or(Json())["resultCount"], 1) << line;
  }
  // Every write transaction pauses once: only one process wrote.
  EXPECT_EQ(actionsNamed(result, "calendar-write-paused").size(), 1u);
  EXPECT_EQ(Writer(world.storePath()).number("SELECT value FROM meta WHERE key = 'layout'"), 2);
}

TEST(ChronoletStoreUpgrade, AReaderOfAnOldFileDoesNotWaitForTheWriteLock) {
  CalendarWorld world = oldFileWorld({{"busyTimeoutMs", 60000}});
  Writer other(world.storePath());
  other.exec("BEGIN IMMEDIATE");
  // Answered as the file is, long before the busy time-out.
  Json listed = world.answer("list-events", {{"start", kMonday}, {"end", kMonday + kDay}});
  EXPECT_EQ(listed["resultCount"], 1) << listed.dump();
  other.exec("ROLLBACK");
  EXPECT_EQ(other.number("SELECT value FROM meta WHERE key = 'layout'"), -1);
  EXPECT_EQ(world.answer("get-event", {{"id", "a"}})["found"], true);
  EXPECT_EQ(other.number("SELECT value FROM meta WHERE key = 'layout'"), 2);
}

// A store file in a directory this process may not write, without its -wal
// and -shm files: read as it stands; every change refused as the store's.
class ReadOnlyStore {
 public:
  ReadOnlyStore() {
    ::chmod(dir_.path().c_str(), 0755);
    std::ofstream(world_) << Json{{"calendar",
                                   {{"store", store_},
                                    {"calendars", {calendarSpec("w", "Work", {{"default", true}})}},
                                    {"events", {eventSpec("a", "w", "Standup", kMonday)}}}}}
                                 .dump();
    EXPECT_EQ(run({"get-event", R"({"id":"a"})"}).answer["found"], true);  // made and seeded
    Writer(store_).exec("PRAGMA wal_checkpoint(TRUNCATE)");  // the last connection removes both
    ::chmod(store_.c_str(), 0444);
    ::chmod(dir_.path().c_str(), 0555);
  }
  ~ReadOnlyStore() { ::chmod(dir_.path().c_str(), 0755); }
  ReadOnlyStore(const ReadOnlyStore&) = delete;
  ReadOnlyStore& operator=(const ReadOnlyStore&) = delete;

  // Whether this process may write the directory anyway (as the superuser).
  bool writable() const { return ::access(dir_.path().c_str(), W_OK) == 0; }
  bool hasLogFiles() const {
    return ::access((store_ + "-wal").c_str(), F_OK) == 0 ||
           ::access((store_ + "-shm").c_str(), F_OK) == 0;
  }

  // A superuser runs chronolet as a user without rights of its own on the
  // files (in a user namespace of its own).
  Run run(std::vector<std::string> args, bool asOther = false) const {
    testing::RunOptions options;
    options.env = {{"KESTRUNE_SIM_WORLD", world_}, {"TZ", "UTC"}};
    std::string program = testing::programPath("chronolet");
    if (asOther) {
      args.insert(args.begin(), {"--user", program});
      program = "/usr/bin/unshare";
    }
    options.args = std::move(args);
    Run run;
    run.result = testing::runProgram(program, options);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    run.answer = parseJson(run.result.out).value.value_or(Json());
    return run;
  }

 private:
  testing::TempDir dir_{"chronolet-read-only"};
  std::string store_ = dir_.file("calendar.sqlite");
  std::string world_ = dir_.file("world.json");
};

TEST(ChronoletStoreFiles, AReadOnlyStoreWithoutItsLogFilesIsReadAndRefusesChanges) {
  ReadOnlyStore store;
  ASSERT_FALSE(store.hasLogFiles());
  bool asOther = store.writable();
  if (asOther && ::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "cannot drop rights";
  auto run = [&](const std::string& subcommand, const Json& args) {
    return store.run({subcommand, args.dump()}, asOther).answer;
  };
  EXPECT_EQ(run("access", Json::object())["access"], "full");
  Json listed = run("list-events", {{"start", kMonday}, {"end", kMonday + kDay}});
  EXPECT_EQ(listed["resultCount"], 1) << listed.dump();
  const std::string refused = "The calendar store is read-only; nothing in it can be changed.";
  for (const auto& change : everyChange()) {
    SCOPED_TRACE(change.subcommand);
    EXPECT_EQ(run(change.subcommand, change.args),
              (Json{{"successful", false}, {"error", change.refusal}, {"message", refused}}));
  }
  EXPECT_EQ(run("get-event", {{"id", "a"}})["event"]["title"], "Standup");
  EXPECT_FALSE(store.hasLogFiles());
}

}  // namespace
}  // namespace kestrune::chronolet_test
