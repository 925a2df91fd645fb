// chronolet against stores in awkward states, through the real binary: a
// store another process is writing to, series that began long ago, zones that
// skip a day, text that is not UTF-8 (on the command line and in the store),
// and dates at the end of the calendar.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "calendar/calendar_world.h"
#include "calendar/store_writer.h"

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

// 09:00 on the given day of the week of kMonday, in whole seconds.
std::string nineOn(double day) {
  return std::to_string(static_cast<long long>(kMonday + 9 * kHour + day * kDay));
}

// A daily series "s" with detached occurrences as files written before they
// followed their series left them: one past the end of a series that was
// split, one still named after a place where a live occurrence now stands
// (day 2's), and one that lost its place when the series moved under it.
CalendarWorld oldSeriesFile() {
  CalendarWorld world;
  world.calendar(calendarSpec("w", "Work", {{"default", true}}))
      .event(eventSpec("s", "w", "Daily", kMonday + 9 * kHour,
                       {{"recurrence", {{"frequency", "daily"}, {"count", 5}}}}));
  EXPECT_EQ(world.answer("get-event", {{"id", "s"}})["found"], true);  // made and seeded
  const auto& at = nineOn;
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
        id + "', 'w', '" + title + "', " + original + ", " + original + " + 3600, 0, '[]', row, " +
        original + " FROM events WHERE identifier = 's'");
  }
  return world;
}

TEST(ChronoletStoreSeries, DetachedOccurrencesOfOlderFilesGetNamesOfTheirOwn) {
  CalendarWorld world = oldSeriesFile();
  const auto& at = nineOn;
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

// Processes that open an old file while the first one puts it right wait
// for it, and then answer as the file is put right: no listing shows two
// events under one name, and the name a change of one occurrence answers is
// the changed occurrence's.
TEST(ChronoletStoreUpgrade, ProcessesThatOpenAnOldFileDuringItsFixUpAnswerInTheNewNames) {
  CalendarWorld world = oldSeriesFile();
  world.set("writeDelayMs", 1000);
  std::string week = Json{{"start", kMonday}, {"end", kMonday + 7 * kDay}}.dump();
  std::string change =
      Json{{"id", "s/" + nineOn(2)}, {"title", "Changed"}, {"span", "this"}}.dump();
  testing::RunOptions options =
      world.options({"-c",
                     "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do \"$1\" list-events \"$2\" & done;"
                     "sleep 0.3; \"$1\" update-event \"$3\" & wait",
                     "sh", testing::programPath("chronolet"), week, change});
  auto result = testing::runProgram("/bin/sh", options, std::chrono::milliseconds(60000));
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 13u) << result.err;
  Json updated;
  for (const auto& line : lines) {
    Json answer = parseJson(line).value.value_or(Json());
    if (answer.value("tool", "") == "update_event") {
      updated = answer;
      continue;
    }
    std::set<std::string> ids;
    for (const auto& e : answer.value("events", Json::array())) {
      EXPECT_TRUE(ids.insert(e.value("id", "")).second) << line;
    }
    EXPECT_EQ(ids.size(), 6u) << line;
  }
  ASSERT_EQ(updated["successful"], true) << updated.dump();
  EXPECT_EQ(updated["event"]["title"], "Changed");
  Json reached = world.answer("get-event", {{"id", updated["id"]}});
  EXPECT_EQ(reached["event"]["title"], "Changed") << updated.dump();
  // The fix-up and the change each paused once: one process put the file right.
  EXPECT_EQ(actionsNamed(result, "calendar-write-paused").size(), 2u);
}

// The write lock of an old file held by a process that is not putting it
// right: a process that opens the file waits for it within the busy
// time-out and then puts the file right itself, or gives up as a busy store.
TEST(ChronoletStoreUpgrade, AnOldFileWithNamesToPutRightIsNeverAnsweredAsItWas) {
  CalendarWorld world = oldSeriesFile();
  world.set("busyTimeoutMs", 300);
  std::string week = Json{{"start", kMonday}, {"end", kMonday + 7 * kDay}}.dump();
  Writer other(world.storePath());
  other.exec("BEGIN IMMEDIATE");
  auto busy =
      testing::runProgram(testing::programPath("chronolet"), world.options({"list-events", week}));
  EXPECT_EQ(busy.exitStatus, 70) << busy.out;
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(busy.err,
            "kestrune-sim: calendar store: The calendar store is busy; try again in a moment.\n");
  world.set("busyTimeoutMs", 30000);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    other.exec("ROLLBACK");
  });
  Json listed = world.run({"list-events", week}, std::chrono::milliseconds(30000)).answer;
  release.join();
  std::set<std::string> ids;
  for (const auto& e : listed["events"]) ids.insert(e["id"].get<std::string>());
  EXPECT_EQ(ids.size(), 6u) << listed.dump();
  EXPECT_EQ(other.number("SELECT value FROM meta WHERE key = 'layout'"), 2);
}

// An old file with nothing to rename reads the same before and after.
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

// Who reads a store file that this process made: its own user; a user
// without rights of its own on the files (a superuser gives its rights up in
// a user namespace of its own); or a process that sees the directory through
// a read-only mount, so that nothing it runs can write the file.
enum class Reader { self, withoutRights, readOnlyMount };

// A store file, made and seeded by this process, with its -wal and -shm
// files gone (the last connection removes both).
class ReadOnlyStore {
 public:
  explicit ReadOnlyStore(std::vector<Json> events = {eventSpec("a", "w", "Standup", kMonday)},
                         Json access = Json()) {
    ::chmod(dir_.path().c_str(), 0755);
    Json section{{"store", store_},
                 {"calendars", {calendarSpec("w", "Work", {{"default", true}})}},
                 {"events", std::move(events)}};
    if (!access.is_null()) section["access"] = std::move(access);
    std::ofstream(world_) << Json{{"calendar", section}}.dump();
    EXPECT_EQ(answer({"access"}, Reader::self)["successful"], true);  // made and seeded
    Writer(store_).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  ~ReadOnlyStore() { ::chmod(dir_.path().c_str(), 0755); }
  ReadOnlyStore(const ReadOnlyStore&) = delete;
  ReadOnlyStore& operator=(const ReadOnlyStore&) = delete;

  // Takes the write rights on the file and its directory away, and gives
  // them back.
  void lockDown() const {
    ::chmod(store_.c_str(), 0444);
    ::chmod(dir_.path().c_str(), 0555);
  }
  void unlock() const {
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(store_.c_str(), 0644);
  }

  const std::string& path() const { return store_; }
  bool hasLogFiles() const {
    return ::access((store_ + "-wal").c_str(), F_OK) == 0 ||
           ::access((store_ + "-shm").c_str(), F_OK) == 0;
  }

  // A reader that may not write the locked-down files: this process's own
  // user, or one without rights when this process may write them anyway.
  Reader withoutRights() const {
    return ::access(dir_.path().c_str(), W_OK) == 0 ? Reader::withoutRights : Reader::self;
  }
  // Whether this machine lets a test run the reader (nothing when it can).
  std::optional<std::string> cannotRun(Reader reader) const {
    if (reader == Reader::self) return std::nullopt;
    if (::access("/usr/bin/unshare", X_OK) != 0) return "no unshare to drop rights with";
    if (reader == Reader::readOnlyMount) {
      auto probe =
          startAs(reader, "/bin/sh", {"-c", "! touch \"$0\" 2>/dev/null", dir_.file("probe")})
              ->wait();
      if (probe.exitStatus != 0)
        return "no read-only mount in a namespace of our own: " + probe.err;
    }
    return std::nullopt;
  }

  Run run(std::vector<std::string> args, Reader reader) const {
    Run run;
    run.result = start(std::move(args), reader)->wait(std::chrono::milliseconds(30000));
    run.answer = parseJson(run.result.out).value.value_or(Json());
    return run;
  }
  // A run that answers as every run of the program does.
  Json answer(std::vector<std::string> args, Reader reader) const {
    Run done = run(std::move(args), reader);
    EXPECT_EQ(done.result.exitStatus, 0) << done.result.err;
    EXPECT_EQ(done.result.err, "");
    return done.answer;
  }

  // Started, not waited for.
  std::unique_ptr<testing::ProgramSession> start(std::vector<std::string> args,
                                                 Reader reader) const {
    return startAs(reader, testing::programPath("chronolet"), std::move(args));
  }

 private:
  std::unique_ptr<testing::ProgramSession> startAs(Reader reader, std::string program,
                                                   std::vector<std::string> args) const {
    if (reader == Reader::withoutRights) {
      args.insert(args.begin(), {"--user", program});
      program = "/usr/bin/unshare";
    } else if (reader == Reader::readOnlyMount) {
      args.insert(args.begin(), {"--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                 "mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\"", "sh",
                                 dir_.path(), program});
      program = "/usr/bin/unshare";
    }
    testing::RunOptions options;
    options.env = {{"KESTRUNE_SIM_WORLD", world_}, {"TZ", "UTC"}};
    options.args = std::move(args);
    return std::make_unique<testing::ProgramSession>(program, std::move(options));
  }

  testing::TempDir dir_{"chronolet-read-only"};
  std::string store_ = dir_.file("calendar.sqlite");
  std::string world_ = dir_.file("world.json");
};

const std::string kRefused = "The calendar store is read-only; nothing in it can be changed.";
const std::string kUnreadable =
    "kestrune-sim: calendar store: The calendar store is read-only and cannot be read now: ";

// The stand-in's failure line for a read-only store that cannot be read now.
void expectUnreadable(const Run& run) {
  EXPECT_EQ(run.result.exitStatus, 70) << run.result.out;
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err.rfind(kUnreadable, 0), 0u) << run.result.err;
  EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1) << run.result.err;
}

// A file on a read-only mount may still be written through another path:
// it is read through the -wal and -shm files of a process that writes it,
// and is a clear error without them.
TEST(ChronoletStoreFiles, AStoreOnAReadOnlyMountIsReadBesideItsWriterAndRefusesChanges) {
  ReadOnlyStore store;
  store.lockDown();
  ASSERT_FALSE(store.hasLogFiles());
  if (auto why = store.cannotRun(Reader::readOnlyMount)) GTEST_SKIP() << *why;
  expectUnreadable(
      store.run({"list-events", Json{{"start", kMonday}, {"end", kMonday + kDay}}.dump()},
                Reader::readOnlyMount));
  EXPECT_FALSE(store.hasLogFiles());
  Writer owner(store.path());
  EXPECT_EQ(owner.number("SELECT count(*) FROM events"), 1);  // the -wal and -shm files are made
  auto run = [&](const std::string& subcommand, const Json& args) {
    return store.answer({subcommand, args.dump()}, Reader::readOnlyMount);
  };
  EXPECT_EQ(run("access", Json::object())["access"], "full");
  Json listed = run("list-events", {{"start", kMonday}, {"end", kMonday + kDay}});
  EXPECT_EQ(listed["resultCount"], 1) << listed.dump();
  for (const auto& change : everyChange()) {
    SCOPED_TRACE(change.subcommand);
    EXPECT_EQ(run(change.subcommand, change.args),
              (Json{{"successful", false}, {"error", change.refusal}, {"message", kRefused}}));
  }
  EXPECT_EQ(run("get-event", {{"id", "a"}})["event"]["title"], "Standup");
}

// Without its -shm file a reader cannot see what a writer is doing to the
// file; only one that may write can make it, and does while it has the
// store open.
TEST(ChronoletStoreFiles, AReadOnlyStoreIsReadWhileItsOwnerHasItOpenAndIsAClearErrorElse) {
  ReadOnlyStore store;
  store.lockDown();
  Reader reader = store.withoutRights();
  if (auto why = store.cannotRun(reader)) GTEST_SKIP() << *why;
  const std::pair<std::string, Json> runs[] = {
      {"access", Json::object()},
      {"list-events", {{"start", kMonday}, {"end", kMonday + kDay}}},
      {"get-event", {{"id", "a"}}},
      {"update-event", {{"id", "a"}, {"title", "Moved"}}},
  };
  for (const auto& [subcommand, args] : runs) {
    SCOPED_TRACE(subcommand);
    expectUnreadable(store.run({subcommand, args.dump()}, reader));
  }
  EXPECT_FALSE(store.hasLogFiles());
  if (reader == Reader::self) return;  // the owner's connection below would be this user's
  Writer owner(store.path());
  EXPECT_EQ(owner.number("SELECT count(*) FROM events"), 1);  // the -shm file is made
  Json listed = store.answer(
      {"list-events", Json{{"start", kMonday}, {"end", kMonday + kDay}}.dump()}, reader);
  EXPECT_EQ(listed["resultCount"], 1) << listed.dump();
  for (const auto& change : everyChange()) {
    SCOPED_TRACE(change.subcommand);
    EXPECT_EQ(store.answer({change.subcommand, change.args.dump()}, reader),
              (Json{{"successful", false}, {"error", change.refusal}, {"message", kRefused}}));
  }
}

// A writer in rollback-journal mode that died in the middle of a change has
// left pages of that change in the file and the pages they replaced in the
// journal; only a process that may write the file can put it back.
TEST(ChronoletStoreFiles, AChangeThatAWriterThatDiedLeftUnfinishedIsNeverRead) {
  std::vector<Json> events;
  for (int i = 0; i < 400; ++i) {
    events.push_back(eventSpec("e" + std::to_string(i), "w", "Kept", kMonday + i * 60,
                               {{"notes", std::string(300, 'n')}}));
  }
  ReadOnlyStore store(events);
  std::fflush(nullptr);
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(store.path().c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; PRAGMA cache_size=10; BEGIN;"
                 "UPDATE events SET title = 'Rolled back', notes = hex(randomblob(150));",
                 nullptr, nullptr, nullptr);
    ::_exit(0);  // no commit, no rollback, no close
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  struct stat journal {};
  ASSERT_EQ(::stat((store.path() + "-journal").c_str(), &journal), 0);
  ASSERT_GT(journal.st_size, 0);
  {
    // The file itself holds the unfinished change: what a reader that
    // ignored the journal would answer.
    sqlite3* blind = nullptr;
    ASSERT_EQ(sqlite3_open_v2(("file:" + store.path() + "?immutable=1").c_str(), &blind,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(blind, "SELECT count(*) FROM events WHERE title = 'Rolled back'",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_GT(sqlite3_column_int(stmt, 0), 0);
    sqlite3_finalize(stmt);
    sqlite3_close(blind);
  }
  store.lockDown();
  std::string args = Json{{"start", kMonday}, {"end", kMonday + kDay}, {"limit", 1000}}.dump();
  for (Reader reader : {store.withoutRights(), Reader::readOnlyMount}) {
    SCOPED_TRACE(static_cast<int>(reader));
    if (auto why = store.cannotRun(reader)) {
      std::cout << "skipped: " << *why << "\n";
      continue;
    }
    expectUnreadable(store.run({"list-events", args}, reader));
  }
  // The owner puts the file back as it was before the change.
  store.unlock();
  Json listed = store.answer({"list-events", args}, Reader::self);
  ASSERT_EQ(listed["resultCount"], 400) << listed.dump().substr(0, 400);
  for (const auto& e : listed["events"]) EXPECT_EQ(e["title"], "Kept");
}

// Another user's process writes the whole store in one transaction and
// checkpoints it into the file, while a listing runs: again and again
// during a listing that began after the writer had the store open, or once
// while a listing that opened it just before the writer did is held at one
// moment or another of its run. Each listing is the whole store as one
// transaction left it, or the clear failure of a store that cannot be read
// now.
TEST(ChronoletStoreFiles, ListingsBesideAnotherUsersWriterAreWholeOrAClearError) {
  constexpr int kEvents = 1000;
  std::vector<Json> events;
  for (int i = 0; i < kEvents; ++i) {
    events.push_back(eventSpec("e" + std::to_string(i), "w", "G0", kMonday + i * 60,
                               {{"notes", std::string(200, 'n')}}));
  }
  ReadOnlyStore store(events);
  store.lockDown();
  if (store.withoutRights() != Reader::withoutRights) GTEST_SKIP() << "needs a second user";
  if (auto why = store.cannotRun(Reader::withoutRights)) GTEST_SKIP() << *why;
  std::string args =
      Json{{"start", kMonday}, {"end", kMonday + kDay}, {"limit", kEvents + 10}}.dump();
  int generation = 0;
  auto change = [&](Writer& owner) {
    owner.exec("BEGIN IMMEDIATE");
    owner.exec("UPDATE events SET title = 'G" + std::to_string(++generation) +
               "', notes = hex(randomblob(100))");
    owner.exec("COMMIT");
    owner.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  };
  int whole = 0, refused = 0;
  std::vector<std::string> torn;
  for (int trial = 0; trial < 30; ++trial) {
    bool writerFirst = trial % 3 == 0;
    testing::RunResult result;
    if (writerFirst) {
      Writer owner(store.path());
      owner.exec("PRAGMA busy_timeout = 5000");
      owner.number("SELECT count(*) FROM events");  // makes the -shm file
      auto reader = store.start({"list-events", args}, Reader::withoutRights);
      std::atomic<bool> done{false};
      std::thread writer([&] {
        while (!done.load()) change(owner);
      });
      result = reader->wait(std::chrono::milliseconds(30000));
      done = true;
      writer.join();
    } else {
      auto reader = store.start({"list-events", args}, Reader::withoutRights);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!hasOpen(reader->pid(), store.path()) &&
             !reader->exitsWithin(std::chrono::milliseconds(0)) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500 * (trial % 16)));
      reader->kill(SIGSTOP);
      {
        Writer owner(store.path());
        change(owner);
      }  // the last connection removes the -wal and -shm files
      reader->kill(SIGCONT);
      result = reader->wait(std::chrono::milliseconds(30000));
    }
    if (result.exitStatus == 70 && result.err.rfind(kUnreadable, 0) == 0) {
      ++refused;
      continue;
    }
    Json answer = parseJson(result.out).value.value_or(Json());
    std::set<std::string> changes;
    int listed = -1;
    if (answer.is_object() && answer["events"].is_array()) {
      listed = static_cast<int>(answer["events"].size());
      for (const auto& e : answer["events"]) changes.insert(e.value("title", ""));
    }
    if (result.exitStatus == 0 && listed == kEvents && changes.size() == 1) {
      ++whole;
    } else {
      torn.push_back((writerFirst ? "writer first: status " : "reader first: status ") +
                     std::to_string(result.exitStatus) + ", " + std::to_string(listed) +
                     " events from " + std::to_string(changes.size()) + " changes; " + result.err);
    }
  }
  std::cout << "listings: " << whole << " whole, " << refused << " refused, " << torn.size()
            << " torn\n";
  EXPECT_EQ(torn, std::vector<std::string>{});
  EXPECT_GE(whole, 10);  // every one that began after the writer
}

TEST(ChronoletStoreFiles, AReadOnlyStoreThatCannotKeepTheAccessAnswerSaysItIsReadOnly) {
  ReadOnlyStore store({eventSpec("a", "w", "Standup", kMonday)}, {{"status", "not_determined"}});
  store.lockDown();
  if (auto why = store.cannotRun(Reader::readOnlyMount)) GTEST_SKIP() << *why;
  Writer owner(store.path());
  EXPECT_EQ(owner.number("SELECT count(*) FROM events"), 1);  // -wal and -shm for the reader
  EXPECT_EQ(store.answer({"access"}, Reader::readOnlyMount)["access"], "not_determined");
  const std::string said =
      "kestrune-sim: calendar store: The calendar store is read-only; the answer to the calendar "
      "access request cannot be kept in it.\n";
  for (const char* subcommand : {"request-access", "list-calendars", "get-event"}) {
    SCOPED_TRACE(subcommand);
    chronolet_test::Run run = store.run({subcommand, R"({"id":"a"})"}, Reader::readOnlyMount);
    EXPECT_EQ(run.result.exitStatus, 70) << run.result.out;
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, said);
  }
}

}  // namespace
}  // namespace kestrune::chronolet_test
