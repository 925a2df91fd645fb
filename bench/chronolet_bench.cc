// chronolet's whole runs against baselines, timed side by side in the same
// iterations:
// - "list-events" for a year with a limit of 25 over stores of 10,000 and
//   100,000 events, against the sqlite3 command-line tool reading the same
//   store: once the rows the stand-in reads for the range, once only the 25
//   first of them;
// - a one-day "list-events" near the end of a store of 1,000,000 events,
//   against the sqlite3 tool selecting that day;
// - a month's listing of a daily series that began in the year 1;
// - one-shot "access" against a C program that only exits.
// Stores are filled by sqlite3 itself, so that making them takes seconds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "bench/spawn_timing.h"
#include "kestrune/support/json.h"

namespace {

using kestrune::Json;
using kestrune::bench::binPath;
using kestrune::bench::timeOneRun;

constexpr double kFirst = 1767571200;  // 2026-01-05T00:00:00Z
constexpr double kYear = 365 * 86400.0;

struct Store {
  std::string store;
  std::string world;
  double span = kYear;
};

std::string benchDir() {
  // Never destroyed, so that the clean-up at exit can still read it.
  static const std::string* dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* d = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/chronolet-bench-" +
                              std::to_string(getpid()));
    std::filesystem::create_directories(*d);
    return d;
  }();
  static const bool kCleanUp = [] {
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(*dir, ignored);
           }) == 0;
  }();
  (void)kCleanUp;
  return *dir;
}

bool runSqlite(const std::string& store, const std::string& sql) {
  return timeOneRun("/usr/bin/sqlite3", {store, sql}) >= 0;
}

// A store of `events` single events spread evenly over `span` seconds, made
// by chronolet (schema and calendars) and filled by sqlite3.
const Store& store(int events, double span) {
  static std::map<int, Store> made;
  auto it = made.find(events);
  if (it != made.end()) return it->second;
  Store s;
  s.span = span;
  std::string base = benchDir() + "/" + std::to_string(events);
  s.store = base + ".sqlite";
  s.world = base + ".json";
  std::ofstream(s.world) << Json{{"calendar",
                                  {{"store", s.store},
                                   {"calendars",
                                    {{{"id", "work"}, {"title", "Work"}, {"default", true}},
                                     {{"id", "home"}, {"title", "Home"}}}}}}}
                                .dump();
  setenv("TZ", "UTC", 1);
  unsetenv("KESTRUNE_SIM_LOG");
  timeOneRun(binPath("chronolet"), {"access"}, {"KESTRUNE_SIM_WORLD=" + s.world});
  std::string step = std::to_string(span / events);
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
      std::to_string(events) +
      ") INSERT INTO events (identifier, external_id, calendar_id, title, start_date, end_date, "
      "all_day, location, notes, url, attendees, recurrence, exceptions) "
      "SELECT printf('E-%08d', i), printf('X-%08d', i), CASE WHEN i % 3 THEN 'work' ELSE 'home' "
      "END, "
      "'Event ' || i, " +
      std::to_string(kFirst) + " + i * " + step + ", " + std::to_string(kFirst) + " + i * " + step +
      " + 1800, 0, 'Room ' || (i % 40), "
      "'Agenda and dial-in https://meet.example.com/' || i, NULL, "
      "'3:Ann22:mailto:ann@example.com', "
      "NULL, '[]' FROM n; UPDATE meta SET value = max(value, 1800) WHERE key = 'longest_single';";
  if (!runSqlite(s.store, sql)) std::abort();
  return made.emplace(events, s).first->second;
}

std::string num(double v) { return std::to_string(static_cast<long long>(v)); }

// The rows the store reads for the range, as sqlite3 selects them.
std::string sameQuery(double start, double end, bool top25) {
  std::string sql =
      "SELECT row, identifier, external_id, calendar_id, title, start_date, end_date, all_day, "
      "location, notes, url, attendees, recurrence, exceptions, detached_from, original_start "
      "FROM events WHERE recurrence IS NULL AND start_date < " +
      num(end) + " AND start_date >= " + num(start - 1801) + " AND (end_date > " + num(start) +
      " OR start_date >= " + num(start) + ")";
  if (top25) sql += " ORDER BY start_date LIMIT 25";
  return sql + ";";
}

void compare(benchmark::State& state, const Store& s, double start, double end, bool withAllRows) {
  const std::string chronolet = binPath("chronolet");
  const std::string args = Json{{"start", start}, {"end", end}, {"limit", 25}}.dump();
  const std::vector<std::string> env{"KESTRUNE_SIM_WORLD=" + s.world, "TZ=UTC"};
  const std::string all = sameQuery(start, end, false), top = sameQuery(start, end, true);
  double ours = 0, cliAll = 0, cliTop = 0;
  for (auto _ : state) {
    double a = timeOneRun(chronolet, {"list-events", args}, env);
    double b = withAllRows ? timeOneRun("/usr/bin/sqlite3", {s.store, all}) : 0;
    double c = timeOneRun("/usr/bin/sqlite3", {s.store, top});
    if (a < 0 || b < 0 || c < 0) {
      state.SkipWithError("a program failed");
      return;
    }
    ours += a;
    cliAll += b;
    cliTop += c;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["chronolet_ms"] = ours / n * 1e3;
  state.counters["sqlite3_top25_ms"] = cliTop / n * 1e3;
  state.counters["ratio_top25"] = ours / cliTop;
  if (withAllRows) {
    state.counters["sqlite3_all_rows_ms"] = cliAll / n * 1e3;
    state.counters["ratio_all_rows"] = ours / cliAll;
  }
}

void BM_ListEventsForAYear(benchmark::State& state) {
  int events = static_cast<int>(state.range(0));
  compare(state, store(events, kYear), kFirst, kFirst + kYear, true);
}
BENCHMARK(BM_ListEventsForAYear)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_OneDayNearTheEndOfAMillionEvents(benchmark::State& state) {
  // A million events over ten years; the day before the last one.
  const Store& s = store(1000000, 10 * kYear);
  double day = kFirst + 10 * kYear - 2 * 86400;
  compare(state, s, day, day + 86400, false);
}
BENCHMARK(BM_OneDayNearTheEndOfAMillionEvents)->Unit(benchmark::kMillisecond)->Iterations(20);

// A daily series that began in the year 1 with a count far beyond today:
// a one-month listing in 2026 finds its occurrences by arithmetic.
void BM_ListingASeriesFromTheYearOne(benchmark::State& state) {
  std::string world = benchDir() + "/series.json";
  std::ofstream(world)
      << Json{{"calendar",
               {{"store", benchDir() + "/series.sqlite"},
                {"calendars", {{{"id", "w"}, {"title", "Work"}, {"default", true}}}},
                {"events",
                 {{{"id", "old"},
                   {"calendar", "w"},
                   {"title", "Old"},
                   {"start", -62135564400.0},
                   {"recurrence", {{"frequency", "daily"}, {"count", 1000000000}}}}}}}}}
             .dump();
  const std::vector<std::string> env{"KESTRUNE_SIM_WORLD=" + world, "TZ=UTC"};
  const std::string args = Json{{"start", kFirst}, {"end", kFirst + 30 * 86400.0}}.dump();
  double total = 0;
  for (auto _ : state) {
    double a = timeOneRun(binPath("chronolet"), {"list-events", args}, env);
    if (a < 0) {
      state.SkipWithError("chronolet failed");
      return;
    }
    total += a;
  }
  state.counters["chronolet_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_ListingASeriesFromTheYearOne)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AccessAgainstExitOnly(benchmark::State& state) {
  const Store& s = store(10000, kYear);
  kestrune::bench::compareWithExitOnly(state, "chronolet", binPath("chronolet"), {"access"},
                                       {"KESTRUNE_SIM_WORLD=" + s.world});
}
BENCHMARK(BM_AccessAgainstExitOnly)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
