// chronolet's whole runs against baselines, timed side by side in the same
// iterations: "list-events" over a store of 10,000 events against the same
// rows read by the sqlite3 command-line tool, and one-shot "access" against
// a C program that only exits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kestrune/support/json.h"
#include "spawn_timing.h"

namespace {

using kestrune::Json;
using kestrune::bench::binPath;
using kestrune::bench::timeOneRun;

constexpr double kFirst = 1767571200;  // 2026-01-05T00:00:00Z
constexpr int kEvents = 10000;
constexpr double kSpan = 100 * 86400.0;

struct Store {
  std::string dir;
  std::string store;
  std::string world;
};

// One store for the whole run, seeded by the first chronolet process.
const Store& store() {
  static const Store made = [] {
    Store s;
    const char* tmp = std::getenv("TMPDIR");
    s.dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/chronolet-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(s.dir);
    s.store = s.dir + "/calendar.sqlite";
    s.world = s.dir + "/world.json";
    Json events = Json::array();
    for (int i = 0; i < kEvents; ++i) {
      double start = kFirst + kSpan * i / kEvents;
      events.push_back({{"calendar", i % 3 ? "work" : "home"},
                        {"title", "Event " + std::to_string(i)},
                        {"start", start},
                        {"end", start + 1800},
                        {"location", "Room " + std::to_string(i % 40)},
                        {"notes", "Agenda and dial-in https://meet.example.com/" + std::to_string(i)},
                        {"attendees", {{{"name", "Ann"}, {"url", "mailto:ann@example.com"}}}}});
    }
    Json world{{"calendar",
                {{"store", s.store},
                 {"calendars", {{{"id", "work"}, {"title", "Work"}, {"default", true}},
                                {{"id", "home"}, {"title", "Home"}}}},
                 {"events", events}}}};
    std::ofstream(s.world) << world.dump();
    setenv("KESTRUNE_SIM_WORLD", s.world.c_str(), 1);
    setenv("TZ", "UTC", 1);
    unsetenv("KESTRUNE_SIM_LOG");
    timeOneRun(binPath("chronolet"), {"access"});
    // Seeds are read only when the store is made; later runs get a world
    // that just names the store, so that they time the store and not the
    // parsing of a large world file.
    std::ofstream(s.world, std::ios::trunc) << Json{{"calendar", {{"store", s.store}}}}.dump();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made.dir, ignored);
    });
    return s;
  }();
  return made;
}

std::string rangeArgs() {
  return Json{{"start", kFirst}, {"end", kFirst + kSpan}}.dump();
}

// The rows the store reads for that range, selected by sqlite3 itself.
std::string sameQuery(bool top25) {
  std::string s = std::to_string(static_cast<long long>(kFirst));
  std::string e = std::to_string(static_cast<long long>(kFirst + kSpan));
  std::string sql =
      "SELECT row, identifier, external_id, calendar_id, title, start_date, end_date, all_day, "
      "location, notes, url, attendees, recurrence, exceptions, detached_from, original_start "
      "FROM events WHERE recurrence IS NULL AND start_date < " + e + " AND (end_date > " + s +
      " OR start_date >= " + s + ")";
  if (top25) sql += " ORDER BY start_date LIMIT 25";
  return sql + ";";
}

void BM_ListEventsAgainstSqlite3(benchmark::State& state) {
  const Store& s = store();
  const std::string chronolet = binPath("chronolet");
  const std::string args = rangeArgs();
  const std::string all = sameQuery(false), top = sameQuery(true);
  double ours = 0, cliAll = 0, cliTop = 0;
  for (auto _ : state) {
    double a = timeOneRun(chronolet, {"list-events", args});
    double b = timeOneRun("/usr/bin/sqlite3", {s.store, all});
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
  state.counters["sqlite3_all_rows_ms"] = cliAll / n * 1e3;
  state.counters["sqlite3_top25_ms"] = cliTop / n * 1e3;
  state.counters["ratio_all_rows"] = ours / cliAll;
  state.counters["ratio_top25"] = ours / cliTop;
}
BENCHMARK(BM_ListEventsAgainstSqlite3)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_AccessAgainstExitOnly(benchmark::State& state) {
  store();
  kestrune::bench::compareWithExitOnly(state, "chronolet", binPath("chronolet"), {"access"});
}
BENCHMARK(BM_AccessAgainstExitOnly)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
